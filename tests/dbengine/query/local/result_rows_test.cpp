// Result rows generated into a query's result table: DISTINCT, GROUP BY with HAVING and the
// select items computed from other items, one-row aggregates (also over no rows at all), the
// RANGE end of a plain result, and UNION, EXCEPT and INTERSECT with and without ALL, over
// small tables full of duplicates and NULLs (NULLs are equal to each other in all of these).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/data_types.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/query/prepared_expr.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace kvn::testing {
namespace {

using Strings = std::vector<std::string>;

class ResultRowsTest : public TableManagerTest {
 protected:
  // Items (_ID, _N, _C) and Parts (_ID, _Item, _Name): duplicates and NULLs in every column
  // but the keys, and pairs that the two tables share.
  ResultRowsTest() : session_(files_, folder_.Path()) {
    const char* null = nullptr;
    struct Row {
      const char* id;
      const char* a;
      const char* b;
    };
    for (const Row& r : {Row{"1", "1", "a"}, Row{"2", "1", "a"}, Row{"3", null, "b"},
                         Row{"4", null, "b"}, Row{"5", "2", null}, Row{"6", "2", "c"},
                         Row{"7", null, null}})
      session_.Insert("Items", {{"_ID", r.id}, {"_N", Cell(r.a)}, {"_C", Cell(r.b)}});
    for (const Row& r : {Row{"1", "1", "a"}, Row{"2", "1", "x"}, Row{"3", null, null},
                         Row{"4", "3", null}, Row{"5", "9", "z"}})
      session_.Insert("Parts", {{"_ID", r.id}, {"_Item", Cell(r.a)}, {"_Name", Cell(r.b)}});
  }

  static std::optional<std::string> Cell(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
  }

  // The rows of the query's cursor in its order.
  Strings Select(const std::string& text) {
    TKVNQueryManager manager(session_.evaluator, session_.Query(text));
    return Run(manager);
  }

  // One run of the manager as a prepared statement runs it; completed is what Execute must
  // answer (false when the progress stops it).
  static Strings Run(TKVNQueryManager& manager, bool progress = false, bool completed = true) {
    TKVNCursor* cursor = nullptr;
    bool executed = false;
    EXPECT_EQ(manager.Execute(true, "Statement", false, true, cursor, executed, progress),
              completed);
    std::unique_ptr<TKVNCursor> owned(cursor);
    EXPECT_FALSE(manager.Sensitive) << "the rows must be generated";
    return owned != nullptr ? Rows(*owned) : Strings{};
  }

  // The rows in text order, for results whose order the query leaves open.
  Strings SelectSorted(const std::string& text) {
    Strings rows = Select(text);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static Strings Sorted(Strings rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  QuerySession session_;
};

struct Case {
  const char* text;
  Strings rows;
};

TEST_F(ResultRowsTest, DistinctKeepsOneRowOfEachAndNullsAreEqual) {
  const Case cases[] = {
      {"SELECT DISTINCT _N FROM Items", {"1", "2", "NULL"}},
      {"SELECT DISTINCT _N, _C FROM Items", {"1|a", "2|NULL", "2|c", "NULL|NULL", "NULL|b"}},
      {"SELECT DISTINCT _C FROM Items WHERE _N IS NULL", {"NULL", "b"}},
      {"SELECT DISTINCT _N FROM Items WHERE _ID > 100", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectSorted(c.text), Sorted(c.rows)) << c.text;
  EXPECT_EQ(Select("SELECT DISTINCT _C FROM Items ORDER BY _C DESC"),
            (Strings{"c", "b", "a", "NULL"}));
}

TEST_F(ResultRowsTest, GroupsAccumulateTheirAggregatesAndNullsFormOneGroup) {
  const Case cases[] = {
      {"SELECT _N, COUNT(*), COUNT(_C), SUM(_ID), MIN(_C), MAX(_C) FROM Items GROUP BY _N",
       {"1|2|2|3|a|a", "NULL|3|2|14|b|b", "2|2|1|11|c|c"}},
      {"SELECT _C, COUNT(*) FROM Items GROUP BY _C", {"a|2", "b|2", "c|1", "NULL|2"}},
      {"SELECT _N, _C, COUNT(*) FROM Items GROUP BY _N, _C",
       {"1|a|2", "NULL|b|2", "2|NULL|1", "2|c|1", "NULL|NULL|1"}},
      // Items computed from the group's aggregates.
      {"SELECT _N, AVG(_ID), SUM(_ID) * 2 FROM Items GROUP BY _N",
       {"1|1|6", "NULL|4|28", "2|5|22"}},
      // A grouped query over no rows has no groups at all.
      {"SELECT _N, SUM(_ID) FROM Items WHERE _ID > 100 GROUP BY _N", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectSorted(c.text), Sorted(c.rows)) << c.text;
}

// The rows of the groups come interleaved (odd and even _ID alternate); each group counts the
// values it has seen itself.
TEST_F(ResultRowsTest, DistinctAggregatesKeepTheValuesSeenPerGroup) {
  const Case cases[] = {
      {"SELECT CASE WHEN _ID IN (1, 3, 5, 7) THEN 1 ELSE 0 END AS P, COUNT(DISTINCT _C) FROM "
       "Items GROUP BY P",
       {"0|3", "1|2"}},
      {"SELECT CASE WHEN _ID IN (1, 3, 5, 7) THEN 1 ELSE 0 END AS P, SUM(DISTINCT _N), "
       "COUNT(_N), AVG(DISTINCT _N) FROM Items GROUP BY P",
       {"0|3|2|1", "1|3|2|1"}},
      {"SELECT CASE WHEN _ID IN (1, 3, 5, 7) THEN 1 ELSE 0 END AS P, LIST(DISTINCT _C) FROM "
       "Items GROUP BY P",
       {"0|a,b,c", "1|a,b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectSorted(c.text), Sorted(c.rows)) << c.text;
}

TEST_F(ResultRowsTest, HavingRemovesWholeGroupsAfterTheyAreComplete) {
  const Case cases[] = {
      {"SELECT _N, COUNT(*) FROM Items GROUP BY _N HAVING COUNT(*) > 2", {"NULL|3"}},
      // Each group's sum exceeds 4 only once all its rows were added.
      {"SELECT _N FROM Items GROUP BY _N HAVING SUM(_ID) > 4", {"NULL", "2"}},
      {"SELECT _N, MAX(_C) FROM Items GROUP BY _N HAVING _N IS NOT NULL", {"1|a", "2|c"}},
      {"SELECT _N FROM Items GROUP BY _N HAVING COUNT(*) > 10", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectSorted(c.text), Sorted(c.rows)) << c.text;
}

// The groups' rows are held in memory while the walk goes on and written when it ends, those
// HAVING drops not at all; past the budget of the keys they are all written at once and the
// groups found again in the result (a group NULL comes back after the group 2). Whatever the
// budget, even none, the groups are the same.
TEST_F(ResultRowsTest, GroupsHeldOrWrittenPastTheirBudgetAgree) {
  const Case cases[] = {
      {"SELECT _N, COUNT(*), SUM(_ID), MAX(_C) FROM Items GROUP BY _N",
       {"1|2|3|a", "NULL|3|14|b", "2|2|11|c"}},
      {"SELECT _N, COUNT(*) FROM Items GROUP BY _N HAVING SUM(_ID) > 4", {"NULL|3", "2|2"}},
      {"SELECT _C, COUNT(*) FROM Items GROUP BY _C HAVING MIN(_ID) > 2", {"b|2", "NULL|2", "c|1"}},
      {"SELECT _N, SUM(_ID) FROM Items GROUP BY _N HAVING COUNT(*) > 5", {}},
  };
  for (const std::size_t budget :
       {std::size_t{0}, std::size_t{150}, std::size_t{400}, TKVNResultKeys::kBudget}) {
    for (const Case& c : cases) {
      TKVNQueryManager manager(session_.evaluator, session_.Query(c.text));
      manager.ResultKeysBudget = budget;
      EXPECT_EQ(Sorted(Run(manager)), Sorted(c.rows)) << c.text << " within " << budget;
    }
    TKVNQueryManager ordered(session_.evaluator,
                             session_.Query("SELECT _N, SUM(_ID) FROM Items GROUP BY _N HAVING "
                                            "COUNT(*) > 1 ORDER BY 2 DESC"));
    ordered.ResultKeysBudget = budget;
    EXPECT_EQ(Run(ordered), (Strings{"NULL|14", "2|11", "1|3"})) << budget;
  }
}

// Groups met again out of group order long after the first rows (each of 300 groups comes
// back every 300 rows), whose items are all keys and totals: their counts, sums and extremes add
// up in memory between their rows. Whatever the budget, the groups' rows written at once while
// the walk goes on, or at its end, or the keys given up midway, the groups are the same.
TEST_F(ResultRowsTest, GroupsMetAgainOutOfOrderAddUpAlikeWithinAnyBudget) {
  struct Group {
    int count = 0;
    long long sum = 0;
    int least = 0, most = 0;
  };
  std::map<int, Group> groups;
  for (int i = 0; i < 900; ++i) {
    const int id = 8 + i, n = 10 + (i * 7) % 300;
    session_.Insert("Items", {{"_ID", std::to_string(id)}, {"_N", std::to_string(n)}, {"_C", "k"}});
    Group& group = groups[n];
    group.least = group.count == 0 ? id : std::min(group.least, id);
    group.most = std::max(group.most, id);
    group.sum += id;
    ++group.count;
  }
  Strings all = {"1|2|3|1|2", "NULL|3|14|3|7", "2|2|11|5|6"}, kept;
  for (const auto& [n, group] : groups) {
    const std::string row = std::to_string(n) + "|" + std::to_string(group.count) + "|" +
                            std::to_string(group.sum) + "|" + std::to_string(group.least) + "|" +
                            std::to_string(group.most);
    all.push_back(row);
    if (group.sum > 1500) kept.push_back(std::to_string(n) + "|" + std::to_string(group.count));
  }
  const Case cases[] = {
      {"SELECT _N, COUNT(*), SUM(_ID), MIN(_ID), MAX(_ID) FROM Items GROUP BY _N", all},
      {"SELECT _N, COUNT(_C) FROM Items WHERE _ID > 7 GROUP BY _N HAVING SUM(_ID) > 1500", kept},
  };
  for (const std::size_t budget :
       {std::size_t{0}, std::size_t{4000}, std::size_t{20000}, std::size_t{45000}, TKVNResultKeys::kBudget}) {
    for (const Case& c : cases) {
      TKVNQueryManager manager(session_.evaluator, session_.Query(c.text));
      manager.ResultKeysBudget = budget;
      EXPECT_EQ(Sorted(Run(manager)), Sorted(c.rows)) << c.text << " within " << budget;
    }
  }
}

TEST_F(ResultRowsTest, GroupsComeInTheOrderOfTheirOrderBy) {
  EXPECT_EQ(Select("SELECT _N, SUM(_ID) AS S FROM Items GROUP BY _N ORDER BY S DESC"),
            (Strings{"NULL|14", "2|11", "1|3"}));
  EXPECT_EQ(Select("SELECT _N, AVG(_ID) AS A FROM Items GROUP BY _N ORDER BY A"),
            (Strings{"1|1", "NULL|4", "2|5"}))
      << "the order of an item computed after the grouping";
}

// A running sum adds up over the groups in their order, and starts again with each generation.
TEST_F(ResultRowsTest, RunningSumFollowsTheResultOrderAndStartsAgainEachRun) {
  TKVNQueryManager manager(
      session_.evaluator,
      session_.Query("SELECT _N, RUNSUM(_ID) FROM Items WHERE _N IS NOT NULL GROUP BY _N "
                     "ORDER BY _N DESC"));
  EXPECT_EQ(Run(manager), (Strings{"2|11", "1|14"}));
  session_.Insert("Items", {{"_ID", "8"}, {"_N", "3"}, {"_C", "d"}});
  EXPECT_EQ(Run(manager), (Strings{"3|8", "2|19", "1|22"}))
      << "the new row made the query run again";
}

TEST_F(ResultRowsTest, JoinedCombinationsAreGroupedAndMadeDistinctLikeSingleRows) {
  const Case cases[] = {
      {"SELECT I._N, COUNT(*) FROM Items I, Parts P WHERE I._ID = P._Item GROUP BY I._N",
       {"1|2", "NULL|1"}},
      // An item without parts is still a group; COUNT of the missing side is 0.
      {"SELECT I._ID, COUNT(P._ID), MAX(P._Name) FROM Items I LEFT OUTER JOIN Parts P ON "
       "P._Item = I._ID GROUP BY I._ID",
       {"1|2|x", "2|0|NULL", "3|1|NULL", "4|0|NULL", "5|0|NULL", "6|0|NULL", "7|0|NULL"}},
      {"SELECT DISTINCT I._N FROM Items I INNER JOIN Parts P ON P._Item = I._ID", {"1", "NULL"}},
      {"SELECT COUNT(*), SUM(P._ID) FROM Items I INNER JOIN Parts P ON P._Item = I._ID",
       {"3|7"}},
      {"SELECT P._Name FROM Parts P INNER JOIN Items I ON I._ID = P._Item UNION SELECT _C FROM "
       "Items WHERE _ID = 6",
       {"a", "c", "x", "NULL"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectSorted(c.text), Sorted(c.rows)) << c.text;
}

TEST_F(ResultRowsTest, OneRowAggregatesAlsoAnswerOverNoRows) {
  const Case cases[] = {
      {"SELECT COUNT(*) FROM Items", {"7"}},
      {"SELECT COUNT(*) FROM Items WHERE _N = 1", {"2"}},
      {"SELECT COUNT(*) FROM Items WHERE _ID > 100", {"0"}},
      {"SELECT COUNT(_N), COUNT(*), SUM(_N), MIN(_C) FROM Items", {"4|7|6|a"}},
      {"SELECT COUNT(*), COUNT(_C), SUM(_ID), MAX(_C), AVG(_N) FROM Items WHERE _ID > 100",
       {"0|0|NULL|NULL|NULL"}},
      {"SELECT SUM(_N) FROM Items WHERE _N IS NULL", {"NULL"}},
      // MIN and MAX of an indexed column pass over NULLs and honour WHERE.
      {"SELECT MIN(_N) FROM Items", {"1"}},
      {"SELECT MAX(_N) FROM Items", {"2"}},
      {"SELECT MIN(_N) FROM Items WHERE _ID > 4", {"2"}},
      {"SELECT MAX(_N) FROM Items WHERE _ID < 5", {"1"}},
      {"SELECT MIN(_N) FROM Items WHERE _ID = 3", {"NULL"}},
      {"SELECT MAX(_N) FROM Items WHERE _ID > 100", {"NULL"}},
      {"SELECT COUNT(*) FROM Items WHERE _ID IN (SELECT _Item FROM Parts)", {"2"}},
      {"SELECT MAX(_N) FROM Items WHERE _ID IN (SELECT _Item FROM Parts)", {"1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.text), c.rows) << c.text;
}

TEST_F(ResultRowsTest, SetOperationsCompareWholeRowsWithNullsEqual) {
  const Case cases[] = {
      {"SELECT _N FROM Items UNION SELECT _Item FROM Parts", {"1", "2", "3", "9", "NULL"}},
      {"SELECT _N FROM Items UNION ALL SELECT _Item FROM Parts",
       {"1", "1", "NULL", "NULL", "2", "2", "NULL", "1", "1", "NULL", "3", "9"}},
      {"SELECT _N FROM Items EXCEPT SELECT _Item FROM Parts", {"2"}},
      // Each right-hand row takes away one equal left-hand row.
      {"SELECT _N FROM Items EXCEPT ALL SELECT _Item FROM Parts", {"NULL", "NULL", "2", "2"}},
      {"SELECT _N FROM Items INTERSECT SELECT _Item FROM Parts", {"1", "NULL"}},
      // Every left-hand row that has a partner stays, however many partners it has.
      {"SELECT _N FROM Items INTERSECT ALL SELECT _Item FROM Parts",
       {"1", "1", "NULL", "NULL", "NULL"}},
      {"SELECT _N, _C FROM Items INTERSECT SELECT _Item, _Name FROM Parts", {"1|a", "NULL|NULL"}},
      {"SELECT _N, _C FROM Items EXCEPT SELECT _Item, _Name FROM Parts",
       {"NULL|b", "2|NULL", "2|c"}},
      {"SELECT _N FROM Items WHERE _ID > 100 UNION SELECT _Item FROM Parts WHERE _ID < 3", {"1"}},
      {"SELECT _N FROM Items EXCEPT SELECT _Item FROM Parts WHERE _ID > 100", {"1", "2", "NULL"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectSorted(c.text), Sorted(c.rows)) << c.text;
}

TEST_F(ResultRowsTest, MergedRowsComeInTheOrderOfTheFirstQuerysOrderBy) {
  const Case cases[] = {
      {"SELECT _N AS K, _C AS T FROM Items UNION SELECT _Item AS K, _Name AS T FROM Parts "
       "ORDER BY K DESC, T",
       {"9|z", "3|NULL", "2|NULL", "2|c", "1|a", "1|x", "NULL|NULL", "NULL|b"}},
      {"SELECT _N AS K FROM Items WHERE _ID < 3 UNION ALL SELECT _Item AS K FROM Parts ORDER BY K",
       {"NULL", "1", "1", "1", "1", "3", "9"}},
      {"SELECT _C AS T FROM Items EXCEPT SELECT _Name AS T FROM Parts ORDER BY T DESC",
       {"c", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.text), c.rows) << c.text;
}

// ORDER BY names the first query's columns, or their positions, whatever the other operands
// call theirs; a number counts the result columns from 1 in every form of query.
TEST_F(ResultRowsTest, OrderByNamesOrPositionsOfTheResultColumns) {
  const Strings merged = {"3|NULL", "2|NULL", "NULL|NULL", "1|a", "NULL|b", "2|c", "1|x", "9|z"};
  const Case cases[] = {
      {"SELECT _N, _C FROM Items UNION SELECT _Item, _Name FROM Parts ORDER BY _C, _N DESC",
       merged},
      {"SELECT _N, _C FROM Items UNION SELECT _Item, _Name FROM Parts ORDER BY 2, 1 DESC", merged},
      {"SELECT _N, _C FROM Items EXCEPT SELECT _Item, _Name FROM Parts ORDER BY _C DESC, _N",
       {"2|c", "NULL|b", "2|NULL"}},
      {"SELECT _ID, _C FROM Items ORDER BY 2 DESC, 1",
       {"6|c", "3|b", "4|b", "1|a", "2|a", "5|NULL", "7|NULL"}},
      {"SELECT DISTINCT _N FROM Items ORDER BY 1 DESC", {"2", "1", "NULL"}},
      {"SELECT _N, COUNT(*) FROM Items GROUP BY _N ORDER BY 2 DESC, 1",
       {"NULL|3", "1|2", "2|2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.text), c.rows) << c.text;
}

// A chain is merged from the right: A op1 B op2 C is A op1 (B op2 C).
TEST_F(ResultRowsTest, ThreeQueriesMergeFromTheRight) {
  const Case cases[] = {
      // B UNION ALL C keeps its duplicates, which the UNION with A then drops.
      {"SELECT _N FROM Items UNION SELECT _Item FROM Parts UNION ALL SELECT _ID FROM Parts",
       {"1", "2", "3", "4", "5", "9", "NULL"}},
      // B EXCEPT C is {9, NULL}; A without those.
      {"SELECT _N FROM Items EXCEPT SELECT _Item FROM Parts EXCEPT SELECT _ID FROM Parts",
       {"1", "2"}},
      {"SELECT _ID FROM Items INTERSECT SELECT _Item FROM Parts UNION SELECT _ID FROM Parts "
       "WHERE _ID = 2",
       {"1", "2", "3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectSorted(c.text), Sorted(c.rows)) << c.text;
}

// The right operand hands its rows to the set operation as it builds them where it would have
// written each as it came, and where its own duplicates change nothing or it keeps them: its
// result table then stays empty. A right operand that must first drop its duplicates for the
// answer (DISTINCT under EXCEPT ALL or UNION ALL), or under INTERSECT ALL, writes its table.
// The same manager run again after only the left table changed runs the right operand again,
// whose rows are in no table to be read back.
TEST_F(ResultRowsTest, RightOperandRowsGoStraightIntoTheLeftResultWhereTheAnswerAllows) {
  const struct {
    const char* text;
    Strings rows;
    Strings after_insert;  // once Items has a row (8, 9, 'q') more
    bool streamed;
  } cases[] = {
      {"SELECT _N FROM Items UNION SELECT _Item FROM Parts", {"1", "2", "3", "9", "NULL"},
       {"1", "2", "3", "9", "NULL"}, true},
      {"SELECT _N FROM Items UNION ALL SELECT _Item FROM Parts",
       {"1", "1", "NULL", "NULL", "2", "2", "NULL", "1", "1", "NULL", "3", "9"},
       {"1", "1", "NULL", "NULL", "2", "2", "NULL", "9", "1", "1", "NULL", "3", "9"}, true},
      {"SELECT _N FROM Items EXCEPT SELECT _Item FROM Parts", {"2"}, {"2"}, true},
      {"SELECT _N FROM Items EXCEPT ALL SELECT _Item FROM Parts", {"NULL", "NULL", "2", "2"},
       {"NULL", "NULL", "2", "2"}, true},
      {"SELECT _N FROM Items INTERSECT SELECT _Item FROM Parts", {"1", "NULL"},
       {"1", "NULL", "9"}, true},
      {"SELECT _N FROM Items INTERSECT ALL SELECT _Item FROM Parts",
       {"1", "1", "NULL", "NULL", "NULL"}, {"1", "1", "NULL", "NULL", "NULL", "9"}, false},
      // One 1 and one NULL taken away, not two 1s.
      {"SELECT _N FROM Items EXCEPT ALL SELECT DISTINCT _Item FROM Parts",
       {"1", "NULL", "NULL", "2", "2"}, {"1", "NULL", "NULL", "2", "2"}, false},
      {"SELECT _N FROM Items UNION ALL SELECT DISTINCT _Item FROM Parts",
       {"1", "1", "NULL", "NULL", "2", "2", "NULL", "1", "NULL", "3", "9"},
       {"1", "1", "NULL", "NULL", "2", "2", "NULL", "9", "1", "NULL", "3", "9"}, false},
  };
  std::vector<std::unique_ptr<TKVNQueryManager>> managers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKVNQueryManager& manager = *managers.emplace_back(
        std::make_unique<TKVNQueryManager>(session_.evaluator, session_.Query(c.text)));
    EXPECT_EQ(Sorted(Run(manager)), Sorted(c.rows));
    TKVNQueryManager* next = manager.NextQueryManager();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->ResultTableManager()->GetRowCount() == 0, c.streamed);
  }
  session_.Insert("Items", {{"_ID", "8"}, {"_N", "9"}, {"_C", "q"}});
  for (std::size_t i = 0; i < managers.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(Sorted(Run(*managers[i])), Sorted(cases[i].after_insert));
  }
}

// EXCEPT marks the left rows the right side meets and takes them away after its last row:
// a right row met twice (the 1s of Parts) takes its left row away once, whether the left rows
// are found through their keys, through the index once the keys are given up (budget 0 or
// 150), as the right side builds its rows or from its result table (the right side of the
// last case merges a third query first).
TEST_F(ResultRowsTest, ExceptTakesEachLeftRowAwayOnceWithinAnyBudget) {
  const Case cases[] = {
      {"SELECT _N FROM Items EXCEPT SELECT _Item FROM Parts", {"2"}},
      {"SELECT _N, _C FROM Items EXCEPT SELECT _Item, _Name FROM Parts",
       {"NULL|b", "2|NULL", "2|c"}},
      {"SELECT _ID FROM Items EXCEPT SELECT _Item FROM Parts UNION SELECT _ID FROM Parts "
       "WHERE _ID > 4",
       {"2", "4", "6", "7"}},
      {"SELECT _N FROM Items WHERE _ID > 100 EXCEPT SELECT _Item FROM Parts", {}},
  };
  for (const std::size_t budget : {std::size_t{0}, std::size_t{150}, TKVNResultKeys::kBudget}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " within " + std::to_string(budget));
      TKVNQueryManager manager(session_.evaluator, session_.Query(c.text));
      manager.ResultKeysBudget = budget;
      EXPECT_EQ(Sorted(Run(manager)), Sorted(c.rows));
      // Run again, the marks of the first run gone.
      EXPECT_EQ(Sorted(Run(manager)), Sorted(c.rows));
    }
  }
}

// A grouped left operand of UNION, EXCEPT or INTERSECT gives each of its rows once, as the
// answer of these is distinct: the counts per _N are 2, 3 and 2.
TEST_F(ResultRowsTest, GroupedLeftOperandsGiveEachRowOnceToTheSetOperation) {
  const Case cases[] = {
      {"SELECT COUNT(*) FROM Items GROUP BY _N EXCEPT SELECT 2 FROM Parts", {"3"}},
      {"SELECT COUNT(*) FROM Items GROUP BY _N EXCEPT SELECT 3 FROM Parts", {"2"}},
      {"SELECT COUNT(*) FROM Items GROUP BY _N INTERSECT SELECT 2 FROM Parts", {"2"}},
      {"SELECT COUNT(*) FROM Items GROUP BY _N UNION SELECT 9 FROM Parts", {"2", "3", "9"}},
      {"SELECT COUNT(*) FROM Items GROUP BY _N UNION ALL SELECT 9 FROM Parts WHERE _ID = 1",
       {"2", "2", "3", "9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SelectSorted(c.text), Sorted(c.rows));
  }
}

// INTERSECT compares each left row with the right side's rows as the right column compares
// text: case matters only where the right column says so.
TEST_F(ResultRowsTest, IntersectComparesByTheRightColumnsRule) {
  TKVNEnvironment environment;
  session_.config.Collations()->Fill(environment);
  const Case cases[] = {
      {"SELECT _C COLLATE ANSI_CI FROM Items WHERE _ID = 1 INTERSECT "
       "SELECT 'A' FROM Parts WHERE _ID = 1",
       {}},
      {"SELECT UPPER(_C) FROM Items WHERE _ID = 1 INTERSECT "
       "SELECT _Name COLLATE ANSI_CI FROM Parts WHERE _ID = 1",
       {"A"}},
      {"SELECT _C COLLATE ANSI_CI FROM Items WHERE _ID = 1 INTERSECT "
       "SELECT 'a' FROM Parts WHERE _ID = 1",
       {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SelectSorted(c.text), Sorted(c.rows));
  }
}

TEST_F(ResultRowsTest, RangeEndStopsAPlainResultOnlyWhenNothingMergesIntoIt) {
  EXPECT_EQ(Select("SELECT _ID FROM Items WHERE _ID > 1 RANGE 1 TO 3"), (Strings{"2", "3", "4"}));
  // Without ORDER BY the RANGE belongs to the last operand, which stops after its first two
  // rows (1 and 1): only those are taken away.
  EXPECT_EQ(SelectSorted("SELECT _N FROM Items EXCEPT ALL SELECT _Item FROM Parts RANGE 1 TO 2"),
            Sorted({"2", "2", "NULL", "NULL", "NULL"}));
  // A left-hand operand that stopped at its RANGE end would leave EXCEPT ALL too few rows.
  TKVNQueryManager manager(session_.evaluator,
                           session_.Query("SELECT _N FROM Items EXCEPT ALL SELECT _Item FROM "
                                          "Parts"));
  manager.RangeEnd = 2;
  EXPECT_EQ(Sorted(Run(manager)), Sorted({"2", "2", "NULL", "NULL"}));
}

TEST_F(ResultRowsTest, AnAbortKeepsTheRowsSoFarAndSkipsTheMerge) {
  const char* texts[] = {"SELECT _N FROM Items UNION ALL SELECT _Item FROM Parts",
                         "SELECT _N, COUNT(*) FROM Items GROUP BY _N HAVING COUNT(*) > 100"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TKVNQueryManager manager(session_.evaluator, session_.Query(text));
    session_.database.StopAt = 2;
    Run(manager, true, false);
    EXPECT_FALSE(manager.ResultValid) << "the next run generates again";
    // Neither the right-hand rows nor HAVING (which would leave no group) came in.
    const std::int32_t kept = manager.ResultTableManager()->GetRowCount();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 7);
  }
}

// The distinct index holds the first 128 columns; rows that differ only after them are still
// different rows, for DISTINCT and for the set operations alike.
TEST_F(ResultRowsTest, RowsDifferingBeyondTheDistinctKeyStayDifferent) {
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "_N, ";
  const std::string tail = wide + "_C";
  auto last_columns = [](const Strings& rows) {
    Strings tails;
    for (const std::string& row : rows) {
      const std::size_t bar = row.rfind('|');
      const std::size_t before = row.rfind('|', bar - 1);
      tails.push_back(row.substr(before + 1));
    }
    std::sort(tails.begin(), tails.end());
    return tails;
  };
  EXPECT_EQ(last_columns(Select("SELECT DISTINCT " + tail + " FROM Items")),
            Sorted({"1|a", "2|NULL", "2|c", "NULL|NULL", "NULL|b"}));
  EXPECT_EQ(last_columns(Select("SELECT " + tail + " FROM Items WHERE _N = 2 EXCEPT SELECT " +
                                tail + " FROM Items WHERE _ID = 6")),
            Strings{"2|NULL"});
  EXPECT_EQ(last_columns(Select("SELECT " + tail + " FROM Items WHERE _N = 2 INTERSECT SELECT " +
                                tail + " FROM Items WHERE _ID = 6")),
            Strings{"2|c"});
  EXPECT_EQ(last_columns(Select("SELECT " + tail + " FROM Items WHERE _N = 2 UNION SELECT " +
                                tail + " FROM Items WHERE _ID >= 5")),
            Sorted({"2|NULL", "2|c", "NULL|NULL"}));
}


// A table of each stored kind the select items copy or compute from, whose rows repeat a block
// of cases: NULLs in every column, the least and greatest numbers, empty, blank and full texts
// of both kinds, and longer texts at the edges of the length classes a copy of text treats
// apart (up to 3, 4 to 7, 8 to 15, 16 to 32 characters and more). A run writes its first rows item by item
// through the evaluator and plans the later ones once for the run; every row of a case must
// read alike wherever it stands.
class ResultRowsOfEveryKindTest : public ResultRowsTest {
 protected:
  static constexpr int kCases = 6;
  static constexpr int kBlocks = 2;

  ResultRowsOfEveryKindTest() {
    TKVNBaseTable* kinds = test::AddManualTable(
        session_.catalog, "Kinds",
        {{"_ID", kTypeInteger, 0, 0},
         {"_S", kTypeSmallInt, 0, 0},
         {"_I", kTypeInteger, 0, 0},
         {"_B", kTypeBigInt, 0, 0},
         {"_T", kTypeBoolean, 0, 0},
         {"_V", kTypeCharacter, kSubTypeVarying, 6},
         {"_F", kTypeCharacter, kSubTypeFixed, 4},
         {"_W", kTypeCharacter, kSubTypeVarying, 40},
         {"_X", kTypeCharacter, kSubTypeFixed, 20}});
    test::AddManualIndex(*kinds, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
    test::TestConfig::Added(*session_.catalog.DefaultSchema()->BaseTables(), kinds);
    kinds->UpdateStructureCRC();
    const char* null = nullptr;
    struct Row {
      const char* s;
      const char* i;
      const char* b;
      const char* t;
      const char* v;
      const char* f;
      const char* w;
      const char* x;
    };
    const Row cases[kCases] = {
        {null, null, null, null, null, null, null, null},
        {"-32768", "-2147483647", "-9223372036854775807", "FALSE", "", "", "", ""},
        {"32767", "2147483647", "9223372036854775806", "TRUE", "abcdef", "wxyz",
         "0123456789abcdefghijklmnopqrstuvwxyzABCD", "0123456789abcdefghij"},
        {"0", "0", "0", "FALSE", "   ", "a", "0123456789abcdef", "ab cd"},
        {"-1", "-5", null, null, null, "b", "abcdefgh", "x"},
        {null, "7", "-3", "TRUE", "x", null, "0123456789abcdefghijklmnopqrstuv", null},
    };
    for (int id = 1; id <= kCases * kBlocks; ++id) {
      const Row& r = cases[(id - 1) % kCases];
      session_.Insert("Kinds", {{"_ID", std::to_string(id)},
                                {"_S", Cell(r.s)},
                                {"_I", Cell(r.i)},
                                {"_B", Cell(r.b)},
                                {"_T", Cell(r.t)},
                                {"_V", Cell(r.v)},
                                {"_F", Cell(r.f)},
                                {"_W", Cell(r.w)},
                                {"_X", Cell(r.x)}});
    }
  }
};

// Each run starts at another case, so that each case is written through the evaluator at the
// start of one run and as planned further on in the others.
TEST_F(ResultRowsOfEveryKindTest, EachCaseReadsAlikeThroughTheEvaluatorAndAsPlanned) {
  const char* const item_lists[] = {
      // Plain columns of every kind, whole numbers computed from columns, an IF over blank
      // tests of both kinds of text.
      ("_S, _I, _B, _T, _V, _F, _I - 1, _B + 1, _S - 2, IF(_V = '' AND _F = '', 0, "
       "IF(_V <> '', 2, 4))"),
      // The same in another order, a column twice.
      "IF(_V = '' AND _F = '', 0, IF(_V <> '', 2, 4)), _B + 1, _F, _V, _T, _I - 1, _S, _I, _V",
      // A computed item of another type among them.
      "_I, _V, _I - 1, _I * 0.5, _F",
  };
  for (const char* items : item_lists) {
    std::vector<std::string> evaluated(kCases);
    std::vector<std::pair<int, std::string>> planned;
    for (int start = 1; start <= kCases; ++start) {
      const Strings rows = Select("SELECT " + std::string(items) +
                                  " FROM Kinds WHERE _ID >= " + std::to_string(start));
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCases * kBlocks - start + 1)) << items;
      for (std::size_t n = 0; n < rows.size(); ++n) {
        const int which = (start - 1 + static_cast<int>(n)) % kCases;
        if (n == 0) evaluated[which] = rows[n];
        if (n > 0) planned.emplace_back(which, rows[n]);
      }
    }
    for (const auto& [which, row] : planned)
      EXPECT_EQ(row, evaluated[which]) << items << ", case " << which;
  }
  EXPECT_EQ(Select("SELECT _S, _I, _B, _T, _V, _F, _I - 1, _B + 1 FROM Kinds WHERE _ID = 9"),
            Strings{"32767|2147483647|9223372036854775806|TRUE|abcdef|wxyz|2147483646|"
                    "9223372036854775807"});
}

// The bytes each result row is stored with, from its first select item's column on (before it,
// the header and the row ID differ from row to row), as hex.
Strings StoredBytes(TKVNCursor& cursor) {
  Strings rows;
  std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
  for (bool more = cursor.FirstRow(); more && !cursor.GetEOF(); more = !cursor.GetEOF()) {
    cursor.GetCurrentRow(*row, false);
    TKVNRowValues& values = row->RowValues();
    const TKVNMemoryStream& buffer = *values.RowBuffer();
    const std::int32_t first = values.RowValue(1)->Column()->FieldOffset();
    std::string hex;
    for (std::int64_t at = first; at < buffer.GetSize(); ++at) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[buffer.GetMemory()[at] >> 4];
      hex += kDigits[buffer.GetMemory()[at] & 15];
    }
    rows.push_back(hex);
    cursor.NextRow();
  }
  return rows;
}

// The rows written as planned hold the very bytes the evaluator's rows of the same case hold:
// NULLs over NULLs, the least and greatest numbers and sums of them, empty, blank and full
// texts (whose unused characters stay zero), truth values, and IFs over blank tests that meet
// NULL, empty, blank and filled texts, of varying text alone (answered by their table) and of
// fixed text (whose blanks the IF's own step looks through).
TEST_F(ResultRowsOfEveryKindTest, EachCaseStoresTheSameBytesThroughTheEvaluatorAndAsPlanned) {
  const char* const item_lists[] = {
      "_S, _I, _B, _T, _V, _F, _I - 1, _B - 1, _S - 2, "
      "IF(_V = '' OR _V = '', 0, IF(_V <> '' AND _V <> '', 2, 4))",
      "IF(_V = '' AND _F = '', 0, IF(_V <> '', 2, 4)), _V, _F, _T, _S - 32767, _B + 1, _I",
      "_T, IF(_V <> '', 1, 3), _V, _V, _I - 1, _S",
      // Texts of every length class, varying and fixed, beside the short ones.
      "_W, _I, _X, _V, _W, _F, IF(_V = '' AND _W = '', 0, IF(_W <> '', 2, 4))",
      // Sums and choices stored straight at their planned places, of 4- and 8-byte numbers,
      // whose values meet the ends of their ranges, their sources NULL, and choices whose
      // answers are the least and greatest of theirs.
      "_I + 0, _B - 1, _I - 1, _B + 1, IF(_W <> '' AND _V = '', 2147483647, "
      "IF(_V = '', -2147483647, 4)), _S + 1, IF(_V = '' AND _W = '', -9223372036854775807, "
      "IF(_W <> '', 9223372036854775807, 3))",
  };
  for (const char* items : item_lists) {
    std::vector<std::string> evaluated(kCases);
    std::vector<std::pair<int, std::string>> planned;
    for (int start = 1; start <= kCases; ++start) {
      TKVNQueryManager manager(session_.evaluator,
                               session_.Query("SELECT " + std::string(items) +
                                              " FROM Kinds WHERE _ID >= " +
                                              std::to_string(start)));
      TKVNCursor* cursor = nullptr;
      bool executed = false;
      ASSERT_TRUE(manager.Execute(true, "Statement", false, true, cursor, executed, false));
      std::unique_ptr<TKVNCursor> owned(cursor);
      ASSERT_NE(owned, nullptr);
      const Strings rows = StoredBytes(*owned);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCases * kBlocks - start + 1)) << items;
      for (std::size_t n = 0; n < rows.size(); ++n) {
        const int which = (start - 1 + static_cast<int>(n)) % kCases;
        if (n == 0) evaluated[which] = rows[n];
        if (n >= static_cast<std::size_t>(TKVNPreparedExpr::kPrepareItemsAtRow))
          planned.emplace_back(which, rows[n]);
      }
    }
    ASSERT_FALSE(planned.empty());

    for (const auto& [which, row] : planned)
      EXPECT_EQ(row, evaluated[which]) << items << ", case " << which;
  }
}

}  // namespace
}  // namespace kvn::testing
