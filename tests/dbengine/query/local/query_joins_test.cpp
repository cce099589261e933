// The joins of a query over small tables on disk: the row combinations of INNER, LEFT OUTER,
// RIGHT OUTER and comma joins on indexed and unindexed columns, an empty side, WHERE filters
// that leave a table without rows, deleted rows, the optimiser's choice of driver (and the
// same combinations whichever table drives), the progress stop, the live cursor's filter and
// the joins' plan texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/query/local/query_joins.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_rewrites.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace kvn::testing {
namespace {

// An integer key _ID (the primary key) and the other columns; an index on the second column
// when by_second names it.
void AddJoinTable(TKVNCatalog& catalog, const std::string& name,
                  const std::vector<test::ManualColumn>& others, const char* by_second) {
  std::vector<test::ManualColumn> columns = {{"_ID", kTypeInteger, 0, 0}};
  columns.insert(columns.end(), others.begin(), others.end());
  TKVNBaseTable* table = test::AddManualTable(catalog, name, columns);
  test::AddManualIndex(*table, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
  if (by_second != nullptr)
    test::AddManualIndex(*table, by_second, kIndexTypeNormal, {others.front().Name});
  test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
  table->UpdateStructureCRC();
}

// Notes: _Part (index ByPart), _Text; Empty: _Item; Links: _Target without an index.
void BuildJoinTables(TKVNCatalog& catalog) {
  AddJoinTable(catalog, "Notes",
               {{"_Part", kTypeInteger, 0, 0}, {"_Text", kTypeCharacter, kSubTypeVarying, 20}},
               "ByPart");
  AddJoinTable(catalog, "Empty", {{"_Item", kTypeInteger, 0, 0}}, nullptr);
  AddJoinTable(catalog, "Links", {{"_Target", kTypeInteger, 0, 0}}, nullptr);
}

class QueryJoinsTest : public TableManagerTest {
 protected:
  QueryJoinsTest() : session_(files_, folder_.Path()) {
    BuildJoinTables(session_.catalog);
    // Items 1 to 3; item 3 has no part. Parts 1 and 2 belong to item 1, part 3 to item 2 and
    // part 4 to no item. _C of an item equals _Name of its parts, so that the same pairs
    // join through columns without an index.
    const char* letters[] = {"a", "b", "c"};
    for (int i = 1; i <= 3; ++i)
      session_.Insert("Items", {{"_ID", std::to_string(i)},
                                {"_N", std::to_string(i * 10)},
                                {"_C", letters[i - 1]}});
    const struct {
      int id, item;
      const char* name;
    } parts[] = {{1, 1, "a"}, {2, 1, "a"}, {3, 2, "b"}, {4, 9, "z"}};
    for (const auto& p : parts)
      session_.Insert("Parts", {{"_ID", std::to_string(p.id)},
                                {"_Item", std::to_string(p.item)},
                                {"_Name", p.name}});
    session_.Insert("Notes", {{"_ID", "1"}, {"_Part", "3"}, {"_Text", "n"}});
    for (const auto& [id, target] : {std::pair{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 7}})
      session_.Insert("Links", {{"_ID", std::to_string(id)}, {"_Target", std::to_string(target)}});
  }

  std::unique_ptr<TKVNQueryManager> Manager(const std::string& text) {
    auto manager = std::make_unique<TKVNQueryManager>(session_.evaluator, session_.Query(text));
    manager->Prepare();
    return manager;
  }

  // Each FROM entry's row as "Table=_ID" (the alias when it has one; NULL without a row),
  // entries in name order.
  static std::string Combination(TKVNQueryManager& query) {
    std::vector<std::string> parts;
    for (std::int32_t i = 0; i < query.FromCount(); ++i) {
      const TKVNExprToken& entry = *query.FromEntry(i);
      TKVNLocalCursor& cursor = EntryCursor(entry);
      std::int32_t id_column = -1;
      for (std::int32_t c = 0; c < cursor.TableColumns().ColumnCount(); ++c)
        if (cursor.TableColumns().GetColumn(c)->Name() == "_ID") id_column = c;
      TKVNValue& id = *cursor.CurrentRow->RowValues().Value(id_column);
      const std::string& name = entry.CorrelationName.empty() ? entry.Name : entry.CorrelationName;
      parts.push_back(name + "=" + (id.IsNull() ? "NULL" : id.AsString()));
    }
    std::sort(parts.begin(), parts.end());
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
    return text;
  }

  // Every combination of the query's joins, as the row generation walks them.
  static std::vector<std::string> Combinations(TKVNQueryManager& query, bool progress = false) {
    std::vector<std::string> found;
    TKVNContextScope scope(query.Evaluator(), query.Context());
    query.SetupSources();
    bool go_on = true;
    TKVNExprToken& driver = *query.FromEntry(0);
    query.RowsVisited = 0;
    query.DriverRowsPassed = 0;
    if (!query.FirstCombination(driver, progress, go_on)) return found;
    query.RowsVisited = 1;
    query.LastDriverRowID = EntryCursor(driver).GetRowID();
    do {
      found.push_back(Combination(query));
    } while (query.NextQueryCombination(progress, go_on));
    std::sort(found.begin(), found.end());
    return found;
  }

  QuerySession session_;
};

using Combos = std::vector<std::string>;

TEST_F(QueryJoinsTest, JoinKindsGiveTheirCombinations) {
  const Combos pairs = {"Items=1 Parts=1", "Items=1 Parts=2", "Items=2 Parts=3"};
  struct Case {
    const char* text;
    Combos expected;
  };
  const Case cases[] = {
      // Through the index on Parts._Item, and through unindexed columns on both sides.
      {"SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID NOJOINOPTIMIZE", pairs},
      {"SELECT * FROM Items INNER JOIN Parts ON Parts._Name = Items._C NOJOINOPTIMIZE", pairs},
      {"SELECT * FROM Items JOIN Parts ON Items._ID = Parts._Item", pairs},
      // The outer row without a partner comes once, its partner's columns NULL.
      {"SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID",
       {"Items=1 Parts=1", "Items=1 Parts=2", "Items=2 Parts=3", "Items=3 Parts=NULL"}},
      {"SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Name = Items._C",
       {"Items=1 Parts=1", "Items=1 Parts=2", "Items=2 Parts=3", "Items=3 Parts=NULL"}},
      // RIGHT OUTER keeps every part; the orphan part gets a NULL item.
      {"SELECT * FROM Items RIGHT OUTER JOIN Parts ON Parts._Item = Items._ID",
       {"Items=1 Parts=1", "Items=1 Parts=2", "Items=2 Parts=3", "Items=NULL Parts=4"}},
      // A comma join is every pair; the WHERE condition over two tables is the result rows'.
      {"SELECT * FROM Items, Empty", {}},
      {"SELECT * FROM Items, Notes",
       {"Items=1 Notes=1", "Items=2 Notes=1", "Items=3 Notes=1"}},
      // Three tables: the note's part and the part's item.
      {"SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID "
       "INNER JOIN Notes ON Notes._Part = Parts._ID",
       {"Items=2 Notes=1 Parts=3"}},
      {"SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID "
       "LEFT OUTER JOIN Notes ON Notes._Part = Parts._ID NOJOINOPTIMIZE",
       {"Items=1 Notes=NULL Parts=1", "Items=1 Notes=NULL Parts=2", "Items=2 Notes=1 Parts=3",
        "Items=3 Notes=NULL Parts=NULL"}},
      // Two joins of one table: the second join's partners repeat for each of the first's.
      {"SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID "
       "INNER JOIN Links ON Links._Target = Items._ID NOJOINOPTIMIZE",
       {"Items=1 Links=1 Parts=1", "Items=1 Links=1 Parts=2", "Items=2 Links=2 Parts=3"}},
      {"SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID "
       "LEFT OUTER JOIN Links ON Links._Target = Items._ID",
       {"Items=1 Links=1 Parts=1", "Items=1 Links=1 Parts=2", "Items=2 Links=2 Parts=3",
        "Items=3 Links=3 Parts=NULL", "Items=3 Links=4 Parts=NULL"}},
      // A derived table is a source like any other; its cursor is made anew for each run.
      {"SELECT * FROM (SELECT _ID, _Item FROM Parts WHERE _ID < 4) D "
       "INNER JOIN Items ON Items._ID = D._Item WHERE D._ID <> 2",
       {"D=1 Items=1", "D=3 Items=2"}},
      // The partners of one outer row hold those of the row before: each outer row starts
      // again from its first partner, not from where the last one ended; also with a WHERE
      // condition of the target worked out on the join's rows.
      {"SELECT * FROM Items INNER JOIN Links ON Links._Target <= Items._ID NOJOINOPTIMIZE",
       {"Items=1 Links=1", "Items=2 Links=1", "Items=2 Links=2", "Items=3 Links=1",
        "Items=3 Links=2", "Items=3 Links=3", "Items=3 Links=4"}},
      {"SELECT * FROM Items INNER JOIN Links ON Links._Target <= Items._ID "
       "WHERE Links._Target <> 1 NOJOINOPTIMIZE",
       {"Items=2 Links=2", "Items=3 Links=2", "Items=3 Links=3", "Items=3 Links=4"}},
      // An empty side.
      {"SELECT * FROM Items INNER JOIN Empty ON Empty._Item = Items._ID", {}},
      {"SELECT * FROM Items LEFT OUTER JOIN Empty ON Empty._Item = Items._ID",
       {"Empty=NULL Items=1", "Empty=NULL Items=2", "Empty=NULL Items=3"}},
      {"SELECT * FROM Empty LEFT OUTER JOIN Items ON Items._ID = Empty._Item", {}},
      // WHERE filters restrict each table before the loops.
      {"SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID WHERE Parts._ID > 1",
       {"Items=1 Parts=2", "Items=2 Parts=3"}},
      {"SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID "
       "WHERE Items._C = 'b'",
       {"Items=2 Parts=3"}},
      {"SELECT * FROM Items WHERE Items._N >= 20", {"Items=2", "Items=3"}},
      // A driver whose WHERE leaves no row gives no combination at all.
      {"SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID "
       "WHERE Items._C = 'none'",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TKVNQueryManager> query = Manager(c.text);
    EXPECT_EQ(Combinations(*query), c.expected);
    // A second run drops the first run's filters and builds them again.
    EXPECT_EQ(Combinations(*query), c.expected);
  }
}

TEST_F(QueryJoinsTest, InnerTableWithoutRowsStillPositionsItsJoins) {
  // The ON condition on Parts alone filters its cursor down to no row. Notes, joined to
  // Parts, opened on its one row; it must follow the empty Parts row instead of showing it.
  std::unique_ptr<TKVNQueryManager> query =
      Manager("SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID AND "
              "Parts._ID > 100 LEFT OUTER JOIN Notes ON Notes._Part = Parts._ID NOJOINOPTIMIZE");
  EXPECT_EQ(Combinations(*query),
            (Combos{"Items=1 Notes=NULL Parts=NULL", "Items=2 Notes=NULL Parts=NULL",
                  "Items=3 Notes=NULL Parts=NULL"}));
}

TEST_F(QueryJoinsTest, InnerTableWhoseRowsAllFailFollowsTheEmptyRow) {
  // Parts joins Empty (INNER, never found) and Notes (LEFT OUTER). Every part of item 2 fails
  // on Empty after Notes found part 3's note; Parts then stands on no row, and Notes must not
  // keep that note. The inner join drops every combination without a part, so the join to
  // Parts is an inner one too, and no item has a part with a row in Empty.
  std::unique_ptr<TKVNQueryManager> query =
      Manager("SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID "
              "LEFT OUTER JOIN Notes ON Notes._Part = Parts._ID "
              "INNER JOIN Empty ON Empty._Item = Parts._ID NOJOINOPTIMIZE");
  EXPECT_EQ(Combinations(*query), Combos{});
}

TEST_F(QueryJoinsTest, DeletedRowsAreNeverCombined) {
  TKVNTableManager& parts = session_.Table("Parts");
  DocumentRow row(parts);
  row.Load(2);
  row.Delete(2);
  parts.Close(false, true);
  for (const char* text :
       {"SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID",
        "SELECT * FROM Items INNER JOIN Parts ON Parts._Name = Items._C NOJOINOPTIMIZE"}) {
    SCOPED_TRACE(text);
    std::unique_ptr<TKVNQueryManager> query = Manager(text);
    EXPECT_EQ(Combinations(*query), (Combos{"Items=1 Parts=1", "Items=2 Parts=3"}));
  }
}

TEST_F(QueryJoinsTest, OptimiserMakesTheSmallerInnerTableTheDriver) {
  struct Case {
    const char* text;
    const char* driver;  // after the optimiser
    bool reordered;
  };
  const Case cases[] = {
      // Items (3 rows) is smaller than Parts (4) and is reached through its primary key either
      // way round.
      {"SELECT * FROM Parts INNER JOIN Items ON Items._ID = Parts._Item", "Items", true},
      {"SELECT * FROM Parts INNER JOIN Items ON Items._ID = Parts._Item NOJOINOPTIMIZE", "Parts",
       false},
      // Led by Items, the join would scan Links._Target row by row: worse access, so the
      // declared order comes back.
      {"SELECT * FROM Links INNER JOIN Items ON Items._ID = Links._Target", "Links", false},
      // Row by row either way: not worse, so the smaller table leads.
      {"SELECT * FROM Parts INNER JOIN Items ON Items._C = Parts._Name", "Items", true},
      // Notes (1 row) sits under a LEFT OUTER join: it never drives. Its OR condition keeps it
      // an INNER join of Items.
      {"SELECT * FROM Parts LEFT OUTER JOIN Items ON Items._ID = Parts._Item INNER JOIN Notes "
       "ON (Notes._Part = Items._ID OR Notes._ID = Items._ID)",
       "Parts", false},
      {"SELECT * FROM Parts INNER JOIN Items ON Items._ID = Parts._Item INNER JOIN Notes "
       "ON (Notes._Part = Items._ID OR Notes._ID = Items._ID)",
       "Notes", true},
      // A LEFT OUTER target is never made the driver.
      {"SELECT * FROM Parts LEFT OUTER JOIN Items ON Items._ID = Parts._Item", "Parts", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TKVNQueryManager> query = Manager(c.text);
    // The same query in its declared order gives the reference combinations.
    const std::string declared = c.text;
    std::unique_ptr<TKVNQueryManager> reference =
        Manager(declared.find("JOINOPTIMIZE") == std::string::npos ? declared + " NOJOINOPTIMIZE"
                                                                   : declared);
    const Combos before = Combinations(*reference);
    ASSERT_FALSE(before.empty());
    const Combos after = Combinations(*query);
    EXPECT_EQ(query->FromEntry(0)->Name, c.driver);
    EXPECT_EQ(after, before) << "the combinations do not depend on the driver";
    EXPECT_TRUE(JoinOrderValid(query->Query()));
    // Every entry but the driver is the target of exactly one join.
    for (std::int32_t i = 1; i < query->FromCount(); ++i) {
      int targeted = 0;
      for (std::int32_t k = 0; k < query->FromCount(); ++k) {
        const TKVNExprToken* joins = query->FromEntry(k)->Item(kFromJoins);
        for (std::int32_t j = 0; joins != nullptr && j < joins->ItemCount(); ++j)
          targeted += joins->Item(j)->Target == query->FromEntry(i) ? 1 : 0;
      }
      EXPECT_EQ(targeted, 1) << query->FromEntry(i)->Name;
    }
    // A second run starts from the order the first one chose and keeps it.
    EXPECT_EQ(Combinations(*query), before);
    EXPECT_EQ(query->FromEntry(0)->Name, c.driver);
  }
}

TEST_F(QueryJoinsTest, EstimatedKindsAndCostsOfDrivers) {
  std::unique_ptr<TKVNQueryManager> query =
      Manager("SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID "
              "LEFT OUTER JOIN Notes ON Notes._Text = Parts._Name NOJOINOPTIMIZE");
  TKVNContextScope scope(query->Evaluator(), query->Context());
  query->SetupSources();
  // Parts is found through its index, Notes only row by row: partly indexed overall.
  const TKVNJoinCost without = EstimateJoinCost(*query, *query->FromEntry(0), false);
  EXPECT_EQ(without.Kind, kAccessPartlyIndexed);
  EXPECT_EQ(without.Cost, 0) << "without costs only the kinds count";
  const TKVNJoinCost with = EstimateJoinCost(*query, *query->FromEntry(0), true);
  EXPECT_EQ(with.Kind, kAccessPartlyIndexed);
  EXPECT_GT(with.Cost, 0);
  // The estimate leaves no filter behind: the loops still see every combination.
  bool go_on = true;
  ASSERT_TRUE(query->FirstCombination(*query->FromEntry(0), false, go_on));
  EXPECT_EQ(Combination(*query), "Items=1 Notes=NULL Parts=1");
}

TEST_F(QueryJoinsTest, ProgressStopEndsTheLoopAfterTheCurrentCombination) {
  std::unique_ptr<TKVNQueryManager> query =
      Manager("SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID NOJOINOPTIMIZE");
  session_.database.StopAt = 1;  // the second progress call stops
  const Combos found = Combinations(*query, true);
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(session_.database.Percents.size(), 2u);
  EXPECT_EQ(query->RowsVisited, 2);
  // The first step reports no driver row passed yet.
  EXPECT_EQ(session_.database.Percents.front(), 0);
}

TEST_F(QueryJoinsTest, VisitCountersFollowTheDriver) {
  std::unique_ptr<TKVNQueryManager> query =
      Manager("SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID");
  EXPECT_EQ(Combinations(*query, true).size(), 4u);
  EXPECT_EQ(query->RowsVisited, 4);
  EXPECT_EQ(query->DriverRowsPassed, 2) << "items 2 and 3 follow the first";
  EXPECT_EQ(session_.database.Percents, (std::vector<std::int32_t>{0, 0, 33, 67}));
}

// Each step reports the share of the driver's rows passed as lround(passed / count * 100.0)
// works it out in doubles, also where the share lies exactly halfway between two percents:
// 29 of 200 rows is 14.5 percent, which the doubles hold just below the half and round down.
TEST_F(QueryJoinsTest, ProgressReportsTheDriversShareRoundedAsInDoubles) {
  for (int id = 6; id <= 200; ++id)
    session_.Insert("Links", {{"_ID", std::to_string(id)}, {"_Target", "0"}});
  std::unique_ptr<TKVNQueryManager> query = Manager("SELECT * FROM Links");
  EXPECT_EQ(Combinations(*query, true).size(), 200u);
  std::vector<std::int32_t> expected;
  for (int passed = 0; passed < 200; ++passed)
    expected.push_back(static_cast<std::int32_t>(std::lround(passed / 200.0 * 100.0)));
  EXPECT_EQ(session_.database.Percents, expected);
  ASSERT_GT(session_.database.Percents.size(), 30u);
  EXPECT_EQ(session_.database.Percents[29], 14);
  EXPECT_EQ(session_.database.Percents[1], 1) << "0.5 percent rounds up";
}

// The driver's steps keep the services they report progress to, but only while the current
// database is the one they were found for: a database switched to between two steps (as a
// USE in a routine the select list calls would) hears the rest, and one that is not local
// stops the walk.
TEST_F(QueryJoinsTest, ProgressGoesToTheDatabaseCurrentAtEachStep) {
  std::unique_ptr<TKVNQueryManager> query = Manager("SELECT * FROM Items");
  QueryDatabaseDouble other{session_.catalog, session_.managers, session_.host, session_.config};
  session_.database.OnProgress = [&] { query->Context().SetCurrentDatabase(&other); };
  EXPECT_EQ(Combinations(*query, true).size(), 3u);
  EXPECT_EQ(session_.database.Percents, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(other.Percents, (std::vector<std::int32_t>{33, 67}));

  DatabaseServicesDouble remote("Remote");
  session_.database.Percents.clear();
  query->Context().SetCurrentDatabase(&session_.database);
  session_.database.OnProgress = [&] { query->Context().SetCurrentDatabase(&remote); };
  try {
    Combinations(*query, true);
    ADD_FAILURE() << "a step reported progress without query services";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), kErrorNoQueryServices);
  }
  EXPECT_EQ(session_.database.Percents, (std::vector<std::int32_t>{0}));
  session_.database.OnProgress = nullptr;
  query->Context().SetCurrentDatabase(&session_.database);
}

// The driver's cursor is kept from one step to the next only while the entry's value still
// hands it out: a step after the cursor closed raises the closed cursor's error.
TEST_F(QueryJoinsTest, StepAfterTheDriversCursorClosedRaises) {
  std::unique_ptr<TKVNQueryManager> query = Manager("SELECT * FROM Items");
  TKVNContextScope scope(query->Evaluator(), query->Context());
  query->SetupSources();
  TKVNExprToken& driver = *query->FromEntry(0);
  bool go_on = true;
  ASSERT_TRUE(query->FirstCombination(driver, false, go_on));
  ASSERT_TRUE(query->NextQueryCombination(false, go_on));
  // A value whose cursor was never opened stands for one whose cursor closed.
  driver.Value = std::make_unique<TKVNTableCursorValue>(query->Evaluator(), driver);
  try {
    query->NextQueryCombination(false, go_on);
    ADD_FAILURE() << "a step went on with a closed cursor";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1000);
  }
}

// A driver without joins steps through its own path; the join loop's step is the general one.
// Two runs of one query walk in step, one by each, and must stand on the same row with the same
// values after every step, at the end too: rows a filter keeps or all of them, rows deleted
// before the run passed over, and a row changed, deleted or added between two steps.
TEST_F(QueryJoinsTest, DriverStepReadsWhatTheJoinLoopStepReads) {
  TKVNTableManager& links = session_.Table("Links");
  for (int id = 6; id <= 14; ++id)
    session_.Insert("Links", {{"_ID", std::to_string(id)}, {"_Target", std::to_string(id % 4)}});
  for (const std::int32_t n : {2, 9}) {
    DocumentRow row(links);
    row.Load(n);
    row.Delete(n);
  }
  links.Close(false, true);

  // The cursor's row: row number, state, every column; "end" once the cursor is at the end.
  const auto row_text = [](TKVNQueryManager& query) {
    TKVNLocalCursor& cursor = EntryCursor(*query.FromEntry(0));
    const TKVNCursorRow& row = *cursor.CurrentRow;
    std::string text = std::string(cursor.GetEOF() ? "end " : "") + std::to_string(row.RowID) +
                       "/" + std::to_string(row.State);
    TKVNValues& values = cursor.CurrentRow->RowValues();
    for (std::int32_t i = 0; i < values.Count(); ++i)
      text += "|" + (values.Value(i)->IsNull() ? std::string("NULL") : values.Value(i)->AsString());
    return text;
  };
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"none", [] {}},
      {"a later row deleted",
       [&] {
         DocumentRow row(links);
         row.Load(11);
         row.Delete(11);
       }},
      {"a later row changed",
       [&] {
         DocumentRow row(links);
         row.Load(12);
         row.Set("_Target", "2").Update(12);
       }},
      {"a row added", [&] { session_.Insert("Links", {{"_ID", "40"}, {"_Target", "1"}}); }},
  };
  // Both runs walked in step, the change made after the third step; fixed keeps the cursors'
  // bitmaps as they were made, so that a row deleted during the walk stays in them and the
  // step must pass it over.
  const auto walk = [&](const char* text, const Change& change, bool fixed) {
    std::unique_ptr<TKVNQueryManager> direct = Manager(text);
    std::unique_ptr<TKVNQueryManager> general = Manager(text);
    TKVNContextScope direct_scope(direct->Evaluator(), direct->Context());
    direct->SetupSources();
    TKVNContextScope general_scope(general->Evaluator(), general->Context());
    general->SetupSources();
    EntryCursor(*direct->FromEntry(0)).SetFixedBitmapMode(fixed);
    EntryCursor(*general->FromEntry(0)).SetFixedBitmapMode(fixed);
    bool go_on = true;
    ASSERT_TRUE(direct->FirstCombination(*direct->FromEntry(0), false, go_on));
    ASSERT_TRUE(general->FirstCombination(*general->FromEntry(0), false, go_on));
    std::vector<std::string> rows = {row_text(*direct)};
    ASSERT_EQ(row_text(*general), rows.back());
    for (std::int32_t step = 1; step < 20; ++step) {
      if (step == 3) change.make();
      const bool more = direct->NextQueryCombination(false, go_on);
      ASSERT_EQ(general->NextCombination(*general->FromEntry(0), false, go_on), more);
      rows.push_back(row_text(*direct));
      ASSERT_EQ(row_text(*general), rows.back()) << "step " << step;
      if (!more) break;
    }
    // The walk went forward over rows 1 to 14 past those deleted before it (2 and 9), and
    // ended on a cleared row.
    EXPECT_EQ(rows.back().substr(0, 6), "end 0/");
    rows.pop_back();
    EXPECT_GE(rows.size(), 7u);
    std::int32_t last = 0;
    for (const std::string& row : rows) {
      const std::int32_t n = std::stoi(row.substr(0, row.find('/')));
      EXPECT_GT(n, last) << row;
      EXPECT_TRUE(n != 2 && n != 9 && n <= 14) << row;
      last = n;
    }
  };
  for (const bool fixed : {false, true}) {
    for (const char* text : {"SELECT * FROM Links", "SELECT * FROM Links WHERE _Target <> 2",
                             "SELECT * FROM Links WHERE _ID > 3"}) {
      for (const Change& change : changes) {
        SCOPED_TRACE(std::string(text) + " / " + change.what + (fixed ? " / fixed bitmap" : ""));
        walk(text, change, fixed);
      }
    }
  }
}

TEST_F(QueryJoinsTest, LiveCursorGetsTheTablesWhereFilter) {
  std::unique_ptr<TKVNQueryManager> query = Manager("SELECT * FROM Items WHERE _N >= 20");
  query->RequestSensitive = true;
  query->GeneratePlan = true;
  TKVNCursor* cursor = nullptr;
  bool executed = false;
  ASSERT_TRUE(query->Execute(true, "Items", false, true, cursor, executed, false));
  std::unique_ptr<TKVNCursor> owned(cursor);
  ASSERT_TRUE(query->Sensitive);
  EXPECT_EQ(Rows(*cursor), (Combos{"2|20|b", "3|30|c"}));
  EXPECT_NE(query->GetPlanText().find("The result set was sensitive"), std::string::npos);
  EXPECT_NE(query->GetPlanText().find(
                "The following filter condition was applied to the Items table:"),
            std::string::npos)
      << query->GetPlanText();
  // Activated again, the filter sees a row added since.
  session_.Insert("Items", {{"_ID", "4"}, {"_N", "40"}, {"_C", "d"}});
  query->ReactivateWhereFilter(*static_cast<TKVNLocalCursor*>(cursor));
  EXPECT_EQ(Rows(*cursor), (Combos{"2|20|b", "3|30|c", "4|40|d"}));
}

TEST_F(QueryJoinsTest, JoinedSelectGivesTheSameRowsWhicheverTableDrives) {
  for (const char* option : {"", " NOJOINOPTIMIZE"}) {
    const std::string text =
        std::string("SELECT Parts._ID, Items._C FROM Parts INNER JOIN Items ON Items._ID = "
                    "Parts._Item ORDER BY 1") +
        option;
    SCOPED_TRACE(text);
    std::unique_ptr<TKVNQueryManager> query = Manager(text);
    TKVNCursor* cursor = nullptr;
    bool executed = false;
    ASSERT_TRUE(query->Execute(true, "Joined", true, true, cursor, executed, false));
    std::unique_ptr<TKVNCursor> owned(cursor);
    EXPECT_EQ(Rows(*cursor), (Combos{"1|a", "2|a", "3|b"}));
    EXPECT_EQ(query->FromEntry(0)->Name, *option == 0 ? "Items" : "Parts");
  }
  // The outer rows without a partner, and a comma join whose condition is the result rows'.
  const struct {
    const char* text;
    Combos rows;
  } cases[] = {
      {"SELECT Items._ID, Parts._ID FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID "
       "ORDER BY 1, 2",
       {"1|1", "1|2", "2|3", "3|NULL"}},
      {"SELECT Items._ID, Parts._ID FROM Items, Parts WHERE Parts._Item = Items._ID ORDER BY 2",
       {"1|1", "1|2", "2|3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TKVNQueryManager> query = Manager(c.text);
    TKVNCursor* cursor = nullptr;
    bool executed = false;
    ASSERT_TRUE(query->Execute(true, "Joined", true, true, cursor, executed, false));
    std::unique_ptr<TKVNCursor> owned(cursor);
    EXPECT_EQ(Rows(*cursor), c.rows);
  }
}

TEST_F(QueryJoinsTest, PlanDescribesTheJoinsAndTheOptimisersChoice) {
  std::unique_ptr<TKVNQueryManager> query =
      Manager("SELECT * FROM Parts P INNER JOIN Items ON Items._ID = P._Item "
              "WHERE P._Name <> 'q'");
  query->PlanActive = true;
  Combinations(*query);
  const std::string plan = query->GetPlanText();
  const char* expected[] = {
      "Parts (P): 4 rows",
      "Items: 3 rows",
      "The following filter condition was applied to the Parts (P) table:",
      "Joins\r\n-----",
      "The driver table was the Parts (P) table",
      "The Parts (P) table was joined to the Items table with the inner join",
      "The optimizer attempted to re-order the joins to a more optimal order",
      "The optimizer successfully re-ordered the joins into this more optimal order:",
      "The driver table was the Items table",
      "The Items table was joined to the Parts (P) table with the inner join",
      "The following join condition was applied to the Parts (P) table:",
  };
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = plan.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << plan;
    if (found != std::string::npos) at = found;
  }
}

// The inner rows of a join on an index are found by a lookup of the outer row's key. Item 4
// has no part; item 3 has more parts than a lookup tests one by one; part 5 has no item; one
// of item 3's parts is deleted. Every combination is checked against the pairs worked out here
// from the same rows.
TEST_F(QueryJoinsTest, KeyLookupsGiveEveryPairOfTheRows) {
  struct PartRow {
    int id;
    std::optional<int> item;
    std::string name;
  };
  std::vector<PartRow> parts = {{1, 1, "a"}, {2, 1, "a"}, {3, 2, "b"}, {4, 9, "z"}};
  session_.Insert("Items", {{"_ID", "4"}, {"_N", "40"}, {"_C", "d"}});
  parts.push_back({5, std::nullopt, "n"});
  session_.Insert("Parts", {{"_ID", "5"}, {"_Item", std::nullopt}, {"_Name", "n"}});
  for (int id = 10; id < 80; ++id) {
    parts.push_back({id, 3, id % 2 == 0 ? "x" : "y"});
    session_.Insert("Parts",
                    {{"_ID", std::to_string(id)}, {"_Item", "3"}, {"_Name", parts.back().name}});
  }
  {
    // Part 20 is the table's 16th row.
    TKVNTableManager& table = session_.Table("Parts");
    DocumentRow row(table);
    row.Load(16);
    row.Delete(16);
    table.Close(false, true);
  }
  std::erase_if(parts, [](const PartRow& part) { return part.id == 20; });
  const std::vector<std::pair<int, std::string>> items = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};

  // The expected combinations: the pairs on the key that pass both tests; with outer, a row
  // of the driving table without a partner once with NULL.
  using PartTest = std::function<bool(const PartRow&)>;
  using ItemTest = std::function<bool(const std::pair<int, std::string>&)>;
  auto pairs = [&](bool items_drive, bool outer, const PartTest& part_passes,
                   const ItemTest& item_passes) {
    Combos found;
    auto joined = [](const std::string& item, const std::string& part) {
      return "Items=" + item + " Parts=" + part;
    };
    if (items_drive) {
      for (const auto& item : items) {
        if (!item_passes(item)) continue;
        bool any = false;
        for (const PartRow& part : parts)
          if (part.item == item.first && part_passes(part)) {
            found.push_back(joined(std::to_string(item.first), std::to_string(part.id)));
            any = true;
          }
        if (outer && !any) found.push_back(joined(std::to_string(item.first), "NULL"));
      }
    } else {
      for (const PartRow& part : parts) {
        if (!part_passes(part)) continue;
        bool any = false;
        for (const auto& item : items)
          if (part.item == item.first && item_passes(item)) {
            found.push_back(joined(std::to_string(item.first), std::to_string(part.id)));
            any = true;
          }
        if (outer && !any) found.push_back(joined("NULL", std::to_string(part.id)));
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  const PartTest every_part = [](const PartRow&) { return true; };
  const ItemTest every_item = [](const std::pair<int, std::string>&) { return true; };
  struct Case {
    std::string text;
    Combos expected;
  };
  const Case cases[] = {
      // Items drive; the parts come through the index on _Item.
      {"SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID NOJOINOPTIMIZE",
       pairs(true, false, every_part, every_item)},
      {"SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID",
       pairs(true, true, every_part, every_item)},
      // A WHERE condition of the parts tested row by row on the rows each lookup finds.
      {"SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID "
       "WHERE Parts._Name <> 'x' NOJOINOPTIMIZE",
       pairs(true, false, [](const PartRow& p) { return p.name != "x"; }, every_item)},
      // The outer join's partners also pass a condition of the ON clause.
      {"SELECT * FROM Items LEFT OUTER JOIN Parts ON Parts._Item = Items._ID "
       "AND (Parts._Name = 'a' OR Parts._Name = 'y')",
       pairs(true, true, [](const PartRow& p) { return p.name == "a" || p.name == "y"; },
             every_item)},
      // A WHERE condition of the parts answered by an index, alone and with a row test.
      {"SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID "
       "WHERE Parts._ID > 30 NOJOINOPTIMIZE",
       pairs(true, false, [](const PartRow& p) { return p.id > 30; }, every_item)},
      {"SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID "
       "WHERE Parts._ID > 2 AND Parts._Name <> 'y' NOJOINOPTIMIZE",
       pairs(true, false, [](const PartRow& p) { return p.id > 2 && p.name != "y"; },
             every_item)},
      // Parts drive; each item is found by its primary key, never for a NULL key.
      {"SELECT * FROM Parts INNER JOIN Items ON Items._ID = Parts._Item NOJOINOPTIMIZE",
       pairs(false, false, every_part, every_item)},
      {"SELECT * FROM Parts LEFT OUTER JOIN Items ON Items._ID = Parts._Item",
       pairs(false, true, every_part, every_item)},
      {"SELECT * FROM Parts LEFT OUTER JOIN Items ON Items._ID = Parts._Item "
       "AND Items._C <> 'b'",
       pairs(false, true, every_part,
             [](const std::pair<int, std::string>& i) { return i.second != "b"; })},
      {"SELECT * FROM Parts INNER JOIN Items ON Items._ID = Parts._Item "
       "WHERE Items._C <> 'b' NOJOINOPTIMIZE",
       pairs(false, false, every_part,
             [](const std::pair<int, std::string>& i) { return i.second != "b"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TKVNQueryManager> query = Manager(c.text);
    EXPECT_EQ(Combinations(*query), c.expected);
    EXPECT_EQ(Combinations(*query), c.expected);
  }
}

// A driver that looks its partner up for each of its rows tests the partner's WHERE condition
// on every row found; after the first rows the condition runs in its prepared form, which must
// keep the rows the evaluator keeps: NULL texts and numbers, letter case and trailing blanks
// under the column's collation, keys that find no row, met in ascending and in drawn order.
TEST_F(QueryJoinsTest, KeyLookupsTestEveryFoundRowAlikeAfterTheFirstOnes) {
  struct ItemRow {
    std::optional<int> n;
    std::optional<std::string> c;
  };
  const ItemRow shapes[] = {{10, "b"},  {500, "B"}, {20, std::nullopt}, {std::nullopt, ""},
                            {30, "b  "}, {std::nullopt, "c"}, {600, std::nullopt}, {40, "bb"}};
  // The fixture's items and parts come first.
  std::vector<std::pair<int, ItemRow>> items = {{1, {10, "a"}}, {2, {20, "b"}}, {3, {30, "c"}}};
  std::vector<std::pair<int, std::optional<int>>> parts = {{1, 1}, {2, 1}, {3, 2}, {4, 9}};
  for (int id = 4; id < 44; ++id) {
    const ItemRow& shape = shapes[static_cast<std::size_t>(id) % std::size(shapes)];
    items.push_back({id, shape});
    session_.Insert("Items", {{"_ID", std::to_string(id)},
                              {"_N", shape.n ? std::optional<std::string>(std::to_string(*shape.n))
                                             : std::nullopt},
                              {"_C", shape.c}});
  }
  // The parts' items: ascending first, then drawn, with items that do not exist and NULL.
  std::vector<std::optional<int>> part_items;
  for (int id = 4; id < 44; id += 2) part_items.push_back(id);
  std::uint32_t draw = 7;
  for (int i = 0; i < 60; ++i) {
    draw = draw * 1103515245u + 12345u;
    const int pick = static_cast<int>((draw >> 16) % 46);
    part_items.push_back(pick == 45 ? std::nullopt : std::optional<int>(pick));
  }
  for (std::size_t i = 0; i < part_items.size(); ++i) {
    const int id = 100 + static_cast<int>(i);
    parts.push_back({id, part_items[i]});
    session_.Insert("Parts", {{"_ID", std::to_string(id)},
                              {"_Item", part_items[i] ? std::optional<std::string>(
                                                            std::to_string(*part_items[i]))
                                                      : std::nullopt},
                              {"_Name", "p"}});
  }

  // NOT of a NULL comparison is NULL: such an item passes only through its number.
  auto passes = [](const ItemRow& item) {
    bool is_b = false;
    if (item.c) {
      std::string c = *item.c;
      while (!c.empty() && c.back() == ' ') c.pop_back();
      is_b = c == "b" || c == "B";
    }
    return (item.c && !is_b) || (item.n && *item.n > 250);
  };
  Combos expected;
  for (const auto& [part, item_id] : parts)
    for (const auto& [id, item] : items)
      if (item_id == id && passes(item))
        expected.push_back("Items=" + std::to_string(id) + " Parts=" + std::to_string(part));
  std::sort(expected.begin(), expected.end());
  ASSERT_GT(expected.size(), 20u);

  std::unique_ptr<TKVNQueryManager> query =
      Manager("SELECT * FROM Parts INNER JOIN Items ON Items._ID = Parts._Item "
              "WHERE (NOT (Items._C = 'b')) OR Items._N > 250 NOJOINOPTIMIZE");
  EXPECT_EQ(Combinations(*query), expected);
  EXPECT_EQ(Combinations(*query), expected);
}

// The partner's condition may have parts that only the evaluator answers (IN, BETWEEN,
// concatenation): after the first rows found they read the row found, as the parts run in
// the prepared form do. The rows kept are those the condition holds for, NULL being neither.
TEST_F(QueryJoinsTest, KeyLookupsTestEvaluatedPartsOnTheRowFound) {
  struct ItemRow {
    std::optional<int> n;
    std::optional<std::string> c;
  };
  // The fixture's items and parts come first.
  std::vector<std::pair<int, ItemRow>> items = {{1, {10, "a"}}, {2, {20, "b"}}, {3, {30, "c"}}};
  std::vector<std::pair<int, int>> parts = {{1, 1}, {2, 1}, {3, 2}, {4, 9}};
  for (int id = 4; id < 44; ++id) {
    const ItemRow item{id % 7 == 0 ? std::nullopt : std::optional<int>(id * 10),
                       id % 5 == 0 ? std::nullopt
                                   : std::optional<std::string>("c" + std::to_string(id % 3))};
    items.push_back({id, item});
    session_.Insert("Items", {{"_ID", std::to_string(id)},
                              {"_N", item.n ? std::optional<std::string>(std::to_string(*item.n))
                                            : std::nullopt},
                              {"_C", item.c}});
  }
  // Each item looked up twice, ascending and then descending.
  for (int i = 0; i < 80; ++i) {
    const int part = 100 + i;
    const int item = i < 40 ? 4 + i : 83 - i;
    parts.push_back({part, item});
    session_.Insert("Parts", {{"_ID", std::to_string(part)},
                              {"_Item", std::to_string(item)},
                              {"_Name", "p"}});
  }
  const struct {
    const char* condition;
    bool (*holds)(const ItemRow& item);
  } cases[] = {
      {"Items._N IN (50, 100, 200) OR Items._C || '' = 'c1'",
       [](const ItemRow& item) {
         return (item.n && (*item.n == 50 || *item.n == 100 || *item.n == 200)) ||
                (item.c && *item.c == "c1");
       }},
      {"Items._N BETWEEN 50 AND 400 AND Items._C <> 'c0'",
       [](const ItemRow& item) {
         return item.n && *item.n >= 50 && *item.n <= 400 && item.c && *item.c != "c0";
       }},
      {"NOT (Items._C || '!' = 'c2!') OR Items._N > 350",
       [](const ItemRow& item) {
         return (item.c && *item.c != "c2") || (item.n && *item.n > 350);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    Combos expected;
    for (const auto& [part, item_id] : parts)
      for (const auto& [id, item] : items)
        if (item_id == id && c.holds(item))
          expected.push_back("Items=" + std::to_string(id) + " Parts=" + std::to_string(part));
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), 20u);
    std::unique_ptr<TKVNQueryManager> query =
        Manager(std::string("SELECT * FROM Parts INNER JOIN Items ON Items._ID = Parts._Item "
                            "WHERE ") +
                c.condition + " NOJOINOPTIMIZE");
    EXPECT_EQ(Combinations(*query), expected);
    EXPECT_EQ(Combinations(*query), expected);
  }
}

TEST_F(QueryJoinsTest, KeyLookupSeesTheInnerTableAsItIsAtEachRun) {
  std::unique_ptr<TKVNQueryManager> query = Manager(
      "SELECT * FROM Items INNER JOIN Parts ON Parts._Item = Items._ID "
      "WHERE Parts._Name <> 'q' NOJOINOPTIMIZE");
  EXPECT_EQ(Combinations(*query), (Combos{"Items=1 Parts=1", "Items=1 Parts=2", "Items=2 Parts=3"}));
  // Between the runs a part is added to item 3, part 1 deleted and part 3 renamed out of the
  // WHERE condition.
  session_.Insert("Parts", {{"_ID", "6"}, {"_Item", "3"}, {"_Name", "c"}});
  TKVNTableManager& table = session_.Table("Parts");
  {
    DocumentRow row(table);
    row.Load(1);
    row.Delete(1);
  }
  {
    DocumentRow row(table);
    row.Load(3);
    row.Set("_Name", std::string("q"));
    row.Update(3);
  }
  table.Close(false, true);
  EXPECT_EQ(Combinations(*query), (Combos{"Items=1 Parts=2", "Items=3 Parts=6"}));
}

// The percent a run's steps report is the share in doubles at every step, whether the steps
// pass one row each (the range of rows kept for a percent), stay on a row, go back, or find
// the count changed. The counts hold shares that lie exactly halfway between two percents
// (29 of 200, 1 of 8, 3 of 40, 412 of 16480), which the doubles round either way.
TEST(PassedPercentTest, AnswersAsTheDoublesAtEveryStep) {
  const auto doubles = [](std::int64_t passed, std::int32_t count) {
    if (count <= 0) return 0;
    return static_cast<std::int32_t>(
        std::lround(static_cast<double>(passed) / count * 100.0));
  };
  for (const std::int32_t count : {1, 2, 3, 7, 8, 40, 199, 200, 201, 333, 1000, 16480}) {
    SCOPED_TRACE(count);
    TKVNPassedPercent steps;
    for (std::int64_t passed = 0; passed <= count + 2; ++passed) {
      ASSERT_EQ(steps.At(passed, count), doubles(passed, count)) << passed;
      // The same row asked again, as a join's combinations of one driver row do.
      ASSERT_EQ(steps.At(passed, count), doubles(passed, count)) << passed;
    }
  }
  // Steps that go back, jump ahead, or meet another count (the table changed mid-run).
  struct Step {
    std::int64_t passed;
    std::int32_t count;
  };
  TKVNPassedPercent steps;
  for (const Step step : {Step{0, 200}, Step{1, 200}, Step{28, 200}, Step{29, 200},
                          Step{30, 200}, Step{2, 200}, Step{150, 200}, Step{29, 200},
                          Step{29, 199}, Step{30, 199}, Step{30, 0}, Step{31, 0}, Step{5, 8},
                          Step{-1, 8}, Step{-1, 8}, Step{9, 8}, Step{10, 8}, Step{1, 8},
                          Step{1, 16480}, Step{412, 16480}, Step{413, 16480}})
    EXPECT_EQ(steps.At(step.passed, step.count), doubles(step.passed, step.count))
        << step.passed << " of " << step.count;
}

}  // namespace
}  // namespace kvn::testing
