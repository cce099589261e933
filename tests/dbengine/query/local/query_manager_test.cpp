// The query executor over tables on disk: re-generation classes, which queries get a live
// cursor and which a result table, the result table's making and release, the reuse of a
// cached result until a source table changes (also in another process), RANGE resumption, the
// scalar subquery check, and SELECTs run end to end, live cursors among them beside another
// process's changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_file.h"
#include "dbengine/query/prepared_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace kvn::testing {
namespace {

class QueryManagerTest : public TableManagerTest {
 protected:
  QueryManagerTest() : session_(files_, folder_.Path()) {}

  // The first query node of the tree (the tree itself included) that the test picks.
  static TKVNExprToken* FindQuery(TKVNExprToken* node,
                                  const std::function<bool(const TKVNExprToken&)>& wanted) {
    if (node == nullptr) return nullptr;
    if (node->Kind == kKindQuery && wanted(*node)) return node;
    for (TKVNExprToken* child : {node->Left(), node->Right()})
      if (TKVNExprToken* found = FindQuery(child, wanted)) return found;
    for (std::int32_t i = 0; i < node->ItemCount(); ++i)
      if (TKVNExprToken* found = FindQuery(node->Item(i), wanted)) return found;
    return nullptr;
  }

  // Another program's session on the same files makes its change, in a process of its own.
  template <typename Change>
  void InAnotherProcess(const Change& change) {
    ChildProcess child([&](ChildProcess&) {
      QuerySession other(files_, folder_.Path());
      change(other);
      return 0;
    });
    ASSERT_EQ(child.Wait(), 0);
  }

  // The _C of Items row id set straight through the table manager, as Insert writes rows.
  static void SetText(QuerySession& session, std::int32_t id, const char* text) {
    TKVNTableManager& items = session.Table("Items");
    {
      DocumentRow row(items);
      row.Load(id).Set("_C", text);
      row.Update(id);
    }
    items.Close(false, true);
  }

  void SeedItems(int count) {
    for (int i = 1; i <= count; ++i)
      session_.Insert("Items", {{"_ID", std::to_string(i)},
                                {"_N", std::to_string(i % 3)},
                                {"_C", "c" + std::to_string(i)}});
  }

  QuerySession session_;
};

// ---- Re-generation classes

TEST_F(QueryManagerTest, RegenerationClassFollowsParametersAndTheQueryKind) {
  struct Case {
    const char* text;
    const char* pick;  // "top", "nested", "correlated", "next", "derived"
    bool always, once, for_cursor;
  };
  const Case cases[] = {
      {"SELECT _ID FROM Items", "top", false, false, false},
      {"SELECT _ID FROM Items WHERE _N = ?", "top", false, false, true},
      {"SELECT _ID FROM Items WHERE _N IN (SELECT _Item FROM Parts)", "nested", false, false,
       false},
      {"SELECT _ID FROM Items WHERE _N IN (SELECT _Item FROM Parts WHERE _ID = ?)", "nested",
       false, true, false},
      {"SELECT _ID FROM Items I WHERE EXISTS (SELECT _ID FROM Parts WHERE _Item = I._ID)",
       "correlated", true, false, false},
      {"SELECT _ID FROM Items I WHERE EXISTS (SELECT _ID FROM Parts WHERE _Item = I._ID AND "
       "_ID > ?)",
       "correlated", true, false, false},
      {"SELECT _ID FROM Items UNION SELECT _Item FROM Parts WHERE _ID = ?", "next", true, false,
       false},
      {"SELECT _ID FROM Items UNION SELECT _Item FROM Parts", "next", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKVNExprToken* tree = session_.Query(c.text);
    const std::string pick = c.pick;
    TKVNExprToken* query = pick == "top" ? tree
                           : pick == "next"
                               ? tree->Item(kQueryNext)
                               : FindQuery(tree, [&](const TKVNExprToken& q) {
                                   return pick == "nested" ? q.Code == 138 : q.Code == kQueryMarked;
                                 });
    ASSERT_NE(query, nullptr);
    TKVNQueryManager manager(session_.evaluator, query);
    EXPECT_EQ(manager.Regeneration.Always, c.always);
    EXPECT_EQ(manager.Regeneration.OncePerStatementRun, c.once);
    EXPECT_EQ(manager.Regeneration.ForCursor, c.for_cursor);
  }
}

// ---- Qualification and the result table

TEST_F(QueryManagerTest, FirstRunChoosesLiveCursorOrResultTable) {
  struct Case {
    const char* text;
    bool sensitive;
    std::int32_t index;  // the live cursor's ordering index
    bool one_row, direct, distinct, group_by, order_by;
  };
  const Case cases[] = {
      {"SELECT * FROM Items", true, 0, false, false, false, false, false},
      {"SELECT _ID, _C FROM Items WHERE _N = 2", true, 0, false, false, false, false, false},
      {"SELECT * FROM Items ORDER BY _N", true, 1, false, false, false, false, false},
      {"SELECT DISTINCT _ID FROM Items", true, 0, false, false, false, false, false},
      // DISTINCT whose list does not match the primary key is never live.
      {"SELECT DISTINCT _N FROM Items", false, 0, false, false, true, false, false},
      {"SELECT * FROM Items ORDER BY _C", false, 0, false, false, false, false, true},
      // Items computed from the row alone are computed by the live cursor.
      {"SELECT _N + 1 FROM Items", true, 0, false, false, false, false, false},
      {"SELECT _ID, IF(_C = 'c1', 0, 4) AS Img, 'k' FROM Items WHERE _N = 1", true, 0, false,
       false, false, false, false},
      {"SELECT _N + 1 FROM Items ORDER BY _N", true, 1, false, false, false, false, false},
      // Not when an item reads another table, aggregates, or runs a query per row, nor for a
      // grouped query or a WHERE with a correlated subquery.
      {"SELECT SUM(_N) + 1 FROM Items", false, 0, true, false, false, false, false},
      {"SELECT _N + 1, COUNT(*) FROM Items GROUP BY _N", false, 0, false, false, false, true,
       false},
      {"SELECT Items._ID + Parts._ID FROM Items, Parts WHERE Items._ID = Parts._Item", false, 0,
       false, false, false, false, false},
      {"SELECT _ID, (SELECT MAX(_ID) FROM Parts) + _N FROM Items", false, 0, false, false,
       false, false, false},
      {"SELECT _N + 1 FROM Items I WHERE EXISTS (SELECT _ID FROM Parts WHERE _Item = I._ID)",
       false, 0, false, false, false, false, false},
      {"SELECT _N, COUNT(*) FROM Items GROUP BY _N", false, 0, false, false, false, true, false},
      {"SELECT COUNT(*) FROM Items", false, 0, true, true, false, false, false},
      {"SELECT MAX(_N) FROM Items", false, 0, true, true, false, false, false},
      {"SELECT SUM(_N) FROM Items", false, 0, true, false, false, false, false},
      // Grouped aggregates give a row per group, not one row.
      {"SELECT COUNT(*) FROM Items GROUP BY _N", false, 0, false, false, false, true, false},
      {"SELECT Items._ID FROM Items, Parts WHERE Items._ID = Parts._Item", false, 0, false, false,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKVNQueryManager manager(session_.evaluator, session_.Query(c.text));
    manager.RequestSensitive = true;
    EXPECT_TRUE(manager.PrepareResult(true)) << "the first run always generates";
    EXPECT_EQ(manager.Sensitive, c.sensitive);
    if (c.sensitive) {
      EXPECT_EQ(manager.SensitiveIndex, c.index);
      EXPECT_EQ(manager.ResultTableManager(), nullptr);
    } else {
      EXPECT_EQ(manager.OneRowAggregate, c.one_row);
      EXPECT_EQ(manager.DirectAggregate, c.direct);
      EXPECT_EQ(manager.NeedsDistinct, c.distinct);
      EXPECT_EQ(manager.HasGroupBy, c.group_by);
      EXPECT_EQ(manager.HasOrderBy, c.order_by);
      ASSERT_NE(manager.ResultTableManager(), nullptr);
    }
    ASSERT_NE(manager.ResultTable, nullptr);
  }
  EXPECT_EQ(session_.database.Uses, 0) << "every result and source released its database";
}

// A query that only sorts one table's rows reads them along the index in its ORDER BY's
// order, and keeps them as they come ("__OrderBy" on "__RowID"); any other need of the result
// index, a direction or collation the index lacks, or a join, sorts them in the result.
TEST_F(QueryManagerTest, OrderByAnIndexsOrderReadsAlongTheIndex) {
  struct Case {
    const char* text;
    std::int32_t source_index;  // -1: sorted in the result
    const char* first_key;      // "__OrderBy"'s first column
  };
  const Case cases[] = {
      {"SELECT _C, _N FROM Items ORDER BY _N", 1, "__RowID"},
      {"SELECT _C, _N + 1 FROM Items WHERE _ID > 3 ORDER BY _ID", 0, "__RowID"},
      {"SELECT _C FROM Items ORDER BY _N", 1, "__RowID"},
      {"SELECT _C, _N FROM Items ORDER BY _N DESC", -1, "_N"},
      {"SELECT _C, _N FROM Items ORDER BY _N, _C", -1, "_N"},
      {"SELECT _C, _N FROM Items ORDER BY _C", -1, "_C"},
      {"SELECT DISTINCT _N FROM Items ORDER BY _N", -1, "_N"},
      {"SELECT I._N FROM Items I, Parts P WHERE P._Item = I._ID ORDER BY I._N", -1, "_N"},
      {"SELECT I._N FROM Items I JOIN Parts P ON P._Item = I._ID ORDER BY I._N", -1, "_N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKVNQueryManager manager(session_.evaluator, session_.Query(c.text));
    manager.RequestSensitive = false;
    ASSERT_TRUE(manager.PrepareResult(true));
    EXPECT_EQ(manager.OrderedSourceIndex, c.source_index);
    TKVNIndexes& indexes = *manager.ResultDefinition->Indexes();
    const TKVNIndex* ordered = nullptr;
    for (std::int32_t i = 0; i < indexes.Count(); ++i)
      if (indexes.GetIndex(i)->Name() == "__OrderBy") ordered = indexes.GetIndex(i);
    ASSERT_NE(ordered, nullptr);
    ASSERT_GE(ordered->Columns()->Count(), 1);
    EXPECT_EQ(ordered->Columns()->GetIndexColumn(0)->FindColumn()->Name(), c.first_key);
  }
  EXPECT_EQ(session_.database.Uses, 0);
}

TEST_F(QueryManagerTest, ResultTableIsTemporaryAndGoesAwayWithItsQuery) {
  TKVNTemporaryTables& temporary = *session_.catalog.DefaultSchema()->TemporaryTables();
  std::string name;
  {
    TKVNQueryManager manager(session_.evaluator,
                             session_.Query("SELECT _C, _N FROM Items ORDER BY _C DESC"));
    ASSERT_TRUE(manager.PrepareResult(true));
    TKVNBaseTable* table = manager.ResultDefinition;
    ASSERT_NE(table, nullptr);
    name = table->Name();
    EXPECT_EQ(temporary.Count(), 1);
    EXPECT_TRUE(table->Temporary());
    EXPECT_EQ(table->Columns()->Count(), 3) << "__RowID, _C, _N";
    ASSERT_GE(table->Indexes()->Count(), 1);
    EXPECT_EQ(table->Indexes()->GetIndex(table->Indexes()->Count() - 1)->Name(), "__OrderBy");
    EXPECT_EQ(table->MaxRowBufferSize(), 1048576);
    EXPECT_EQ(table->MaxIndexBufferSize(), 2097152);
    EXPECT_EQ(table->MaxBlobBufferSize(), 2097152);
    EXPECT_TRUE(manager.ResultTableManager()->Opened());
  }
  EXPECT_EQ(temporary.Count(), 0) << name << " stays registered";
  EXPECT_EQ(session_.database.Uses, 0) << "the result and the sources' cursors let it go";
}

// A database that keeps its result tables elsewhere (the engine keeps them in memory): the
// rows are generated and read there, and no file of the result ever lies beside the tables.
TEST_F(QueryManagerTest, ResultTableFilesGoWhereTheDatabaseKeepsResults) {
  SeedItems(40);
  TKVNEnvironment environment;
  TKVNMemoryFileManager memory(&environment);
  TKVNTableStorage results = *session_.managers.Storage();
  results.Files = &memory;
  results.Folder = "Results\\";
  session_.database.Results = &results;
  std::string name;
  {
    TKVNQueryManager manager(session_.evaluator,
                             session_.Query("SELECT _C FROM Items WHERE _N = 1 ORDER BY _C"));
    TKVNCursor* opened = nullptr;
    bool executed = false;
    manager.Execute(true, "Result", false, true, opened, executed, true);
    std::unique_ptr<TKVNCursor> cursor(opened);
    ASSERT_NE(cursor, nullptr);
    name = manager.ResultDefinition->Name();
    EXPECT_EQ(Rows(*cursor).size(), 14u);
    EXPECT_TRUE(memory.FileExists("Results\\" + name + ".KVNTbl"));
    EXPECT_FALSE(files_.FileExists(folder_.Path() + "/" + name + ".KVNTbl"));
  }
  // The finished statement's table waits, emptied, for the next statement of its shape; its
  // files go when the database lets it go.
  ASSERT_EQ(session_.database.SpareResults.size(), 1u);
  EXPECT_EQ(session_.database.SpareResults.front()->Definition->Name(), name);
  EXPECT_TRUE(memory.FileExists("Results\\" + name + ".KVNTbl"));
  session_.database.DropSpareResults();
  EXPECT_FALSE(memory.FileExists("Results\\" + name + ".KVNTbl")) << "the result's files stay";
}

// ---- Reuse, resumption and source changes

class CachedResultTest : public QueryManagerTest {
 protected:
  // A plain result whose first generation is taken as done: the row generation's part.
  std::unique_ptr<TKVNQueryManager> Generated(const std::string& text) {
    auto manager = std::make_unique<TKVNQueryManager>(session_.evaluator, session_.Query(text));
    EXPECT_TRUE(manager->PrepareResult(true));
    manager->SumSourceUpdateCounters();
    manager->ResultValid = true;
    manager->LastRangeEnd = manager->RangeEnd;
    return manager;
  }
};

TEST_F(CachedResultTest, PlainResultIsReusedWhileNoSourceChanges) {
  SeedItems(3);
  auto manager = Generated("SELECT _C FROM Items WHERE _N > 0");
  EXPECT_EQ(manager->SourceCount(), 1);
  EXPECT_FALSE(manager->PrepareResult(true));
  EXPECT_FALSE(manager->PrepareResult(false));
  EXPECT_TRUE(manager->PlanCurrent);
  session_.Insert("Items", {{"_ID", "10"}, {"_N", "1"}});
  EXPECT_TRUE(manager->PrepareResult(true)) << "a source changed";
  EXPECT_FALSE(manager->ResultValid);
  EXPECT_EQ(manager->ResultTableManager()->GetRowCount(), 0) << "emptied for the new rows";
}

TEST_F(CachedResultTest, ChangeByAnotherProcessIsSeen) {
  SeedItems(2);
  auto manager = Generated("SELECT _ID FROM Items, Parts WHERE Items._ID = Parts._Item");
  EXPECT_EQ(manager->SourceCount(), 2);
  EXPECT_FALSE(manager->PrepareResult(false));
  InAnotherProcess([](QuerySession& other) {
    other.Insert("Parts", {{"_ID", "1"}, {"_Item", "2"}, {"_Name", "bolt"}});
  });
  EXPECT_TRUE(manager->PrepareResult(false)) << "the other process's insert";
  EXPECT_FALSE(manager->ResultValid);
  manager->SumSourceUpdateCounters();
  manager->ResultValid = true;
  EXPECT_FALSE(manager->PrepareResult(false)) << "nothing changed since";
}

TEST_F(CachedResultTest, RangeResumesOnlyForAPlainResultWithALargerEnd) {
  SeedItems(3);
  auto manager = Generated("SELECT _C FROM Items RANGE 1 TO 10");
  EXPECT_TRUE(manager->HasRange);
  EXPECT_EQ(manager->RangeStart, 1);
  EXPECT_EQ(manager->RangeEnd, 10);
  // The bounds are read again on every run; only a larger end resumes.
  SetRangeEnd(*manager, "20");
  EXPECT_TRUE(manager->PrepareResult(false));
  EXPECT_TRUE(manager->Resume);
  EXPECT_FALSE(manager->PlanCurrent);
  EXPECT_TRUE(manager->ResultValid) << "a resumed result keeps its rows";
  manager->Resume = false;
  manager->LastRangeEnd = 20;
  SetRangeEnd(*manager, "5");
  EXPECT_FALSE(manager->PrepareResult(false)) << "a smaller end reuses the result";
  EXPECT_EQ(manager->RangeEnd, 5);
}

TEST_F(CachedResultTest, OrderedResultIsReusedWhateverTheRange) {
  SeedItems(3);
  auto manager = Generated("SELECT _C FROM Items ORDER BY _C RANGE 1 TO 2");
  SetRangeEnd(*manager, "50");
  EXPECT_FALSE(manager->PrepareResult(false));
  EXPECT_FALSE(manager->Resume);
}

TEST_F(CachedResultTest, ParameterisedTopQueryRegeneratesForEveryCursor) {
  SeedItems(2);
  auto manager = Generated("SELECT _C FROM Items WHERE _N = ?");
  EXPECT_TRUE(manager->PrepareResult(true));
  EXPECT_FALSE(manager->ResultValid);
  manager->ResultValid = true;
  EXPECT_FALSE(manager->PrepareResult(false)) << "a run without a cursor keeps the result";
}

TEST_F(CachedResultTest, ResultTableCounterFollowsTheSourcesWhileIdle) {
  SeedItems(2);
  auto manager = Generated("SELECT _C FROM Items");
  TKVNTableManager& items = session_.Table("Items");
  auto* result = static_cast<TKVNQueryResultTableManager*>(manager->ResultTableManager());
  EXPECT_EQ(result->GetUpdateCounter(), items.GetUpdateCounter());
  session_.Insert("Items", {{"_ID", "3"}});
  EXPECT_EQ(result->GetUpdateCounter(), items.GetUpdateCounter());
  manager->Executing = true;
  EXPECT_NE(result->GetUpdateCounter(), items.GetUpdateCounter()) << "its own while running";
  manager->Executing = false;
  items.Close(false, true);
}

// A source that is itself a query's result table counts as its query says, not by its files:
// the idle result adds each source's own GetUpdateCounter, whichever way that source counts.
TEST_F(CachedResultTest, ResultTableCounterAddsEachSourceAsThatSourceCounts) {
  SeedItems(2);
  auto inner = Generated("SELECT _C FROM Items");
  auto outer = Generated("SELECT _C FROM Items WHERE _N > 0");
  TKVNTableManager& items = session_.Table("Items");
  auto* inner_result = static_cast<TKVNQueryResultTableManager*>(inner->ResultTableManager());
  TKVNQueryManager::AddSourceTable(*outer, *outer, *inner_result);
  ASSERT_EQ(outer->SourceCount(), 2);
  TKVNTableManager& outer_result = *outer->ResultTableManager();
  struct Case {
    const char* name;
    bool inner_executing;  // the inner result then counts its own files
    std::uint32_t inner_refills;
    std::uint32_t outer_refills;
  };
  const Case cases[] = {{"both idle", false, 0, 0},
                        {"inner refilled", false, 7, 0},
                        {"outer refilled", false, 0, 0xFFFFFFFFU},
                        {"inner running", true, 3, 5}};
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inner->Executing = c.inner_executing;
    inner->ResultRefills = c.inner_refills;
    outer->ResultRefills = c.outer_refills;
    const std::int32_t inner_counter = inner_result->GetUpdateCounter();
    if (!c.inner_executing) {
      ASSERT_NE(inner_counter, inner_result->TKVNTableManager::GetUpdateCounter())
          << "the inner result's files count otherwise than its query";
    }
    const auto expected = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(items.GetUpdateCounter()) +
        static_cast<std::uint32_t>(inner_counter) + c.outer_refills);
    EXPECT_EQ(outer_result.GetUpdateCounter(), expected);
    session_.Insert("Items", {{"_ID", std::to_string(++id)}, {"_N", "1"}});
    EXPECT_NE(outer_result.GetUpdateCounter(), expected) << "a change of Items moves it";
  }
  inner->Executing = false;
  items.Close(false, true);
}

// ---- The scalar check

TEST_F(QueryManagerTest, ScalarSubqueryWithTwoRowsRaises1011) {
  SeedItems(2);
  struct Case {
    const char* text;
    bool raises;
  };
  const Case cases[] = {
      {"SELECT _ID FROM Parts WHERE _Item = (SELECT _ID FROM Items)", true},
      {"SELECT _ID FROM Parts WHERE _Item IN (SELECT _ID FROM Items)", false},
      {"SELECT _ID FROM Parts WHERE _Item NOT IN (SELECT _ID FROM Items)", false},
      {"SELECT _ID FROM Parts WHERE EXISTS (SELECT _ID FROM Items)", false},
  };
  TKVNTableManager& items = session_.Table("Items");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKVNExprToken* sub = FindQuery(session_.Query(c.text),
                                   [](const TKVNExprToken& q) { return q.Code == 138; });
    ASSERT_NE(sub, nullptr);
    TKVNQueryManager manager(session_.evaluator, sub);
    TKVNLocalCursor cursor(items, session_.evaluator, "Items", false, true);
    if (c.raises) {
      try {
        manager.CheckScalarResult(cursor);
        ADD_FAILURE() << "no error";
      } catch (const EKVNException& e) {
        EXPECT_EQ(e.ErrorCode(), 1011);
        EXPECT_NE(e.ErrorMsg().find("A scalar query can only return a single value"),
                  std::string::npos)
            << e.ErrorMsg();
        EXPECT_NE(e.ErrorMsg().find("FROM \"Items\""), std::string::npos) << e.ErrorMsg();
      }
    } else {
      EXPECT_NO_THROW(manager.CheckScalarResult(cursor));
    }
  }
  items.Close(false, true);
}

}  // namespace
}  // namespace kvn::testing

namespace kvn::testing {
namespace {

// SELECTs run through the executor as a prepared statement runs them.
class SelectTest : public QueryManagerTest {
 protected:
  SelectTest() {
    SeedItems(6);
    session_.Insert("Parts", {{"_ID", "1"}, {"_Item", "2"}, {"_Name", "bolt"}});
    session_.Insert("Parts", {{"_ID", "2"}, {"_Item", "2"}, {"_Name", "nut"}});
    session_.Insert("Parts", {{"_ID", "3"}, {"_Item", "5"}, {"_Name", "axle"}});
  }

  struct Run {
    bool result = false;
    bool executed = false;
    std::unique_ptr<TKVNCursor> cursor;
    std::vector<std::string> rows;
  };

  std::unique_ptr<TKVNQueryManager> Manager(const std::string& text, bool sensitive) {
    auto manager = std::make_unique<TKVNQueryManager>(session_.evaluator, session_.Query(text));
    manager->RequestSensitive = sensitive;
    return manager;
  }

  Run Execute(TKVNQueryManager& manager, bool status_messages = false) {
    Run run;
    TKVNCursor* cursor = nullptr;
    run.result = manager.Execute(true, "Statement", false, true, cursor, run.executed,
                                 status_messages);
    run.cursor.reset(cursor);
    if (run.cursor) run.rows = Rows(*run.cursor);
    return run;
  }

  std::vector<std::string> Select(const std::string& text, bool sensitive) {
    auto manager = Manager(text, sensitive);
    return Execute(*manager).rows;
  }

  // The text's rows, in any order, the same live and generated.
  void ExpectRowsBothWays(const std::string& text, std::vector<std::string> expected) {
    std::sort(expected.begin(), expected.end());
    for (const bool sensitive : {true, false}) {
      std::vector<std::string> rows = Select(text, sensitive);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, expected) << (sensitive ? "live" : "generated");
    }
  }
};

using Strings = std::vector<std::string>;

TEST_F(SelectTest, SingleTableQueriesGiveTheirRowsLiveOrGenerated) {
  struct Case {
    const char* text;
    Strings rows;
  };
  const Case cases[] = {
      {"SELECT _ID, _C FROM Items", {"1|c1", "2|c2", "3|c3", "4|c4", "5|c5", "6|c6"}},
      {"SELECT _ID FROM Items WHERE _N = 1", {"1", "4"}},
      {"SELECT _C FROM Items WHERE _N = 2 OR _ID > 5", {"c2", "c5", "c6"}},
      {"SELECT _ID FROM Items WHERE _N = 7", {}},
      {"SELECT _C, _N FROM Items ORDER BY _N DESC, _C", {"c2|2", "c5|2", "c1|1", "c4|1", "c3|0", "c6|0"}},
      {"SELECT _ID FROM Items ORDER BY _N, _ID", {"3", "6", "1", "4", "2", "5"}},
      {"SELECT _ID FROM Items RANGE 2 TO 4", {"2", "3", "4"}},
      {"SELECT _ID FROM Items ORDER BY _N RANGE 5", {"2", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Strings live = Select(c.text, true);
    Strings generated = Select(c.text, false);
    if (std::string(c.text).find("ORDER BY") == std::string::npos) {
      std::sort(live.begin(), live.end());
      std::sort(generated.begin(), generated.end());
    }
    EXPECT_EQ(generated, c.rows);
    EXPECT_EQ(live, c.rows);
  }
}

// A live query never reads its FROM table through a cursor of its own: conditions that refer
// to the table's row from a sub-query read the row tested, and a later run sees rows added
// since the first.
TEST_F(SelectTest, LiveQueriesReadTheRowsTheirCursorTests) {
  const std::string correlated =
      "SELECT _ID FROM Items I WHERE EXISTS (SELECT _ID FROM Parts WHERE _Item = I._ID)";
  ExpectRowsBothWays(correlated, {"2", "5"});
  std::unique_ptr<TKVNQueryManager> manager = Manager("SELECT _ID FROM Items WHERE _N = 1", true);
  Run first = Execute(*manager);
  EXPECT_EQ(first.rows, (Strings{"1", "4"}));
  first.cursor.reset();
  session_.Insert("Items", {{"_ID", "7"}, {"_N", "1"}, {"_C", "c7"}});
  Run second = Execute(*manager);
  std::sort(second.rows.begin(), second.rows.end());
  EXPECT_EQ(second.rows, (Strings{"1", "4", "7"}));
}

TEST_F(SelectTest, GroupedDistinctAggregatedJoinedAndMergedQueries) {
  struct Case {
    const char* text;
    Strings rows;
  };
  const Case cases[] = {
      {"SELECT _N, COUNT(*) FROM Items GROUP BY _N ORDER BY _N", {"0|2", "1|2", "2|2"}},
      {"SELECT DISTINCT _N FROM Items ORDER BY _N", {"0", "1", "2"}},
      {"SELECT COUNT(*) FROM Items", {"6"}},
      // A grouped aggregate gives a row per group, also when no column is selected.
      {"SELECT COUNT(*) FROM Items GROUP BY _N", {"2", "2", "2"}},
      {"SELECT SUM(_ID) FROM Items WHERE _N = 1", {"5"}},
      {"SELECT I._ID, P._Name FROM Items I INNER JOIN Parts P ON I._ID = P._Item ORDER BY "
       "P._Name",
       {"5|axle", "2|bolt", "2|nut"}},
      {"SELECT _ID FROM Items WHERE _ID IN (SELECT _Item FROM Parts) ORDER BY _ID", {"2", "5"}},
      {"SELECT _ID FROM Items WHERE _ID = (SELECT MAX(_Item) FROM Parts)", {"5"}},
      {"SELECT _ID, (SELECT COUNT(*) FROM Parts WHERE _Item = I._ID) AS N FROM Items I "
       "WHERE _ID < 4 ORDER BY _ID",
       {"1|0", "2|2", "3|0"}},
      {"SELECT _ID FROM Items WHERE (_ID, _N) IN (SELECT _Item, 2 FROM Parts) ORDER BY _ID",
       {"2", "5"}},
      {"SELECT _ID FROM Items WHERE _N = 2 UNION SELECT _Item FROM Parts ORDER BY 1", {"2", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Select(c.text, true), c.rows);
  }
}

// A correlated sub-query in the select list gives each row its own answer when consecutive
// outer rows share the value it refers to, when the value comes back after another one, and
// when its table changed between two runs of the same statement.
TEST_F(SelectTest, SelectListSubqueryFollowsOuterValuesAndTableChanges) {
  struct Case {
    const char* text;
    Strings rows;
  };
  const Case cases[] = {
      {"SELECT P._ID, (SELECT I._C FROM Items I WHERE I._ID = P._Item) FROM Parts P "
       "ORDER BY P._ID",
       {"1|c2", "2|c2", "3|c5"}},
      {"SELECT I._ID, (SELECT COUNT(*) FROM Parts P WHERE P._Item = I._N + 1) FROM Items I "
       "ORDER BY I._ID",
       {"1|2", "2|0", "3|0", "4|2", "5|0", "6|0"}},
      {"SELECT P._ID, (SELECT MAX(X._Name) FROM Parts X WHERE X._Item = P._Item AND X._ID <= "
       "P._ID) FROM Parts P ORDER BY P._ID",
       {"1|bolt", "2|nut", "3|axle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Select(c.text, true), c.rows);
    EXPECT_EQ(Select(c.text, false), c.rows);
  }
  for (const bool sensitive : {true, false}) {
    SCOPED_TRACE(sensitive);
    auto manager = Manager(
        "SELECT I._ID, (SELECT COUNT(*) FROM Parts P WHERE P._Item = I._ID) FROM Items I "
        "WHERE I._ID = 2",
        sensitive);
    // The first pass adds one part to item 2, the second another.
    EXPECT_EQ(Execute(*manager).rows, Strings{sensitive ? "2|2" : "2|3"});
    session_.Insert("Parts", {{"_ID", sensitive ? "4" : "5"}, {"_Item", "2"}, {"_Name", "pin"}});
    EXPECT_EQ(Execute(*manager).rows, Strings{sensitive ? "2|3" : "2|4"});
    EXPECT_EQ(Execute(*manager).rows, Strings{sensitive ? "2|3" : "2|4"});
  }
}

// The last answer of a correlated sub-query stands only for the very same outer values: a
// value that is a prefix of the one before, a longer one after a shorter, NULL after a text and
// a column the conditions name twice each give their own answer; equal neighbours share one.
TEST_F(SelectTest, SelectListSubqueryTellsPrefixesNullsAndRepeatsApart) {
  const std::pair<const char*, const char*> parts[] = {
      {"4", "nuts"}, {"5", "nut"}, {"6", "nu"}, {"7", "nu"}, {"8", nullptr}, {"9", "nu"}};
  for (const auto& [id, name] : parts) {
    if (name != nullptr)
      session_.Insert("Parts", {{"_ID", id}, {"_Item", "1"}, {"_Name", name}});
    else
      session_.Insert("Parts", {{"_ID", id}, {"_Item", "1"}});
  }
  const Strings rows = {"1|bolt|1", "2|nut|2", "3|axle|1", "4|nuts|1", "5|nut|2",
                        "6|nu|3",   "7|nu|3",  "8|NULL|0", "9|nu|3"};
  for (const char* text :
       {"SELECT P._ID, P._Name, (SELECT COUNT(*) FROM Parts X WHERE X._Name = P._Name) FROM "
        "Parts P ORDER BY P._ID",
        "SELECT P._ID, P._Name, (SELECT COUNT(*) FROM Parts X WHERE X._Name = P._Name AND "
        "P._Name = X._Name) FROM Parts P ORDER BY P._ID",
        // COUNT(*)'s star keeps these two from the repeat check; a counted column does not.
        "SELECT P._ID, P._Name, (SELECT COUNT(X._ID) FROM Parts X WHERE X._Name = P._Name) "
        "FROM Parts P ORDER BY P._ID",
        "SELECT P._ID, P._Name, (SELECT COUNT(X._ID) FROM Parts X WHERE X._Name = P._Name AND "
        "P._Name = X._Name) FROM Parts P ORDER BY P._ID"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Select(text, true), rows);
    EXPECT_EQ(Select(text, false), rows);
  }
}

// With two outer columns, one a number and one a text, equal neighbours share an answer, and a
// change in either one alone gives the row its own, whether the other is equal to the last
// row's or NULL; the last row repeats the first one's values after others.
TEST_F(SelectTest, SelectListSubqueryTellsEachOfTwoOuterColumnsApart) {
  const std::tuple<const char*, const char*, const char*> parts[] = {
      {"4", "5", "axle"}, {"5", "2", "axle"}, {"6", "2", "nuts"}, {"7", nullptr, "nuts"},
      {"8", "2", "nuts"}, {"9", "2", nullptr}, {"10", "2", "bolt"}};
  for (const auto& [id, item, name] : parts) {
    std::vector<std::pair<std::string, std::optional<std::string>>> values = {{"_ID", id}};
    if (item != nullptr) values.emplace_back("_Item", item);
    if (name != nullptr) values.emplace_back("_Name", name);
    session_.Insert("Parts", values);
  }
  const Strings rows = {"1|2", "2|1", "3|2", "4|2", "5|1",
                        "6|2", "7|0", "8|2", "9|0", "10|2"};
  const std::string text =
      "SELECT P._ID, (SELECT COUNT(X._ID) FROM Parts X WHERE X._Item = P._Item AND X._Name = "
      "P._Name) FROM Parts P ORDER BY P._ID";
  EXPECT_EQ(Select(text, true), rows);
  EXPECT_EQ(Select(text, false), rows);
}

// The outer values a correlated sub-query's last answer was kept for are compared byte for
// byte: a name that differs from the row before only in a trailing blank gets its own answer,
// and so does NULL after a text; one that differs only in case gets the answer the text
// columns' case-blind collation gives. An answer of no row is kept like any other, and a
// second row still fails the statement. The sub-queries compare with '.' appended, so that a
// trailing blank tells its row apart.
TEST_F(SelectTest, CorrelatedSubqueryKeepsItsAnswerOnlyForTheSameBytes) {
  const std::pair<const char*, const char*> parts[] = {
      {"4", "nut"}, {"5", "nut "}, {"6", "nut"},    {"7", "Nut"},
      {"8", "nut"}, {"9", nullptr}, {"10", nullptr}, {"11", "nut"}};
  for (const auto& [id, name] : parts) {
    if (name != nullptr)
      session_.Insert("Parts", {{"_ID", id}, {"_Item", "1"}, {"_Name", name}});
    else
      session_.Insert("Parts", {{"_ID", id}, {"_Item", "1"}});
  }
  struct Case {
    const char* condition;  // of the sub-query, beside the names' comparison
    const char* answer;     // SELECT list of the sub-query
    Strings rows;
    std::int32_t error = 0;
  };
  const Case cases[] = {
      {"", "MIN(X._ID)",
       {"1|1", "2|2", "3|3", "4|2", "5|5", "6|2", "7|2", "8|2", "9|NULL", "10|NULL", "11|2"}},
      // No row for the blank, nor for NULL: kept like a found one.
      {" AND X._ID < 4", "X._ID",
       {"1|1", "2|2", "3|3", "4|2", "5|NULL", "6|2", "7|2", "8|2", "9|NULL", "10|NULL",
        "11|2"}},
      // The second outer row (nut) finds parts 4, 6, 7, 8 and 11.
      {" AND X._ID > 3", "X._ID", {}, 1011},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("SELECT P._ID, (SELECT ") + c.answer +
                             " FROM Parts X WHERE X._Name || '.' = P._Name || '.'" +
                             c.condition + ") FROM Parts P ORDER BY P._ID";
    SCOPED_TRACE(text);
    for (const bool sensitive : {true, false}) {
      SCOPED_TRACE(sensitive);
      try {
        EXPECT_EQ(Select(text, sensitive), c.rows);
        EXPECT_EQ(c.error, 0) << "no error";
      } catch (const EKVNException& e) {
        EXPECT_EQ(e.ErrorCode(), c.error) << e.ErrorMsg();
      }
    }
  }
}

// A condition holding a correlated sub-query is tested on every row, the outer columns read
// from the row under test: alone, beside an indexed condition of the outer table, under OR, on
// a joined table and nested two deep. An uncorrelated one stays a constant of the filter.
TEST_F(SelectTest, CorrelatedSubqueriesInWhereSeeTheRowUnderTest) {
  struct Case {
    const char* text;
    Strings rows;
  };
  const Case cases[] = {
      {"SELECT _ID FROM Items I WHERE EXISTS (SELECT _ID FROM Parts P WHERE P._Item = I._ID)",
       {"2", "5"}},
      {"SELECT _ID FROM Items I WHERE NOT EXISTS (SELECT _ID FROM Parts P WHERE P._Item = I._ID)",
       {"1", "3", "4", "6"}},
      {"SELECT _ID FROM Items I WHERE _N IN (SELECT P._ID FROM Parts P WHERE P._Item = I._ID)",
       {"2"}},
      {"SELECT _ID FROM Items I WHERE _N NOT IN (SELECT P._ID FROM Parts P WHERE P._Item = "
       "I._ID)",
       {"1", "3", "4", "5", "6"}},
      {"SELECT _ID FROM Items I WHERE (SELECT COUNT(*) FROM Parts P WHERE P._Item = I._ID) = 2",
       {"2"}},
      // _N and _ID are indexed: the index answers its side, the sub-query the rest.
      {"SELECT _ID FROM Items I WHERE _N = 2 AND EXISTS (SELECT _ID FROM Parts P WHERE "
       "P._Item = I._ID AND P._Name = 'axle')",
       {"5"}},
      {"SELECT _ID FROM Items I WHERE _ID > 1 AND NOT EXISTS (SELECT _ID FROM Parts P WHERE "
       "P._Item = I._ID)",
       {"3", "4", "6"}},
      {"SELECT _ID FROM Items I WHERE _N = 0 OR EXISTS (SELECT _ID FROM Parts P WHERE "
       "P._Item = I._ID)",
       {"2", "3", "5", "6"}},
      {"SELECT I._ID, P._Name FROM Items I INNER JOIN Parts P ON I._ID = P._Item WHERE NOT "
       "EXISTS (SELECT X._ID FROM Parts X WHERE X._Item = I._ID AND X._Name = 'nut')",
       {"5|axle"}},
      {"SELECT I._ID, P._Name FROM Items I INNER JOIN Parts P ON I._ID = P._Item WHERE EXISTS "
       "(SELECT X._ID FROM Items X WHERE X._ID = P._ID AND X._N = 1)",
       {"2|bolt"}},
      {"SELECT I._ID, P._Name FROM Items I INNER JOIN Parts P ON I._ID = P._Item WHERE EXISTS "
       "(SELECT X._ID FROM Parts X WHERE X._ID = P._ID + 0 AND X._Name = 'nut')",
       {"2|nut"}},
      {"SELECT I._ID, P._Name FROM Items I INNER JOIN Parts P ON I._ID = P._Item AND P._Name "
       "<> 'x' AND EXISTS (SELECT X._ID FROM Items X WHERE X._ID = I._ID AND X._N = 2) AND "
       "NOT EXISTS (SELECT X._ID FROM Parts X WHERE X._ID = P._ID AND X._Name = 'bolt')",
       {"2|nut", "5|axle"}},
      {"SELECT I._ID, P._Name FROM Items I LEFT OUTER JOIN Parts P ON I._ID = P._Item AND "
       "EXISTS (SELECT X._ID FROM Parts X WHERE X._ID = P._ID AND X._Name = 'nut') WHERE "
       "I._N = 2",
       {"2|nut", "5|NULL"}},
      {"SELECT _ID FROM Items I WHERE EXISTS (SELECT _ID FROM Parts P WHERE EXISTS (SELECT "
       "_ID FROM Items X WHERE X._ID = P._Item AND X._ID = I._ID AND X._N = 2))",
       {"2", "5"}},
      {"SELECT _ID FROM Items I WHERE EXISTS (SELECT _ID FROM Parts WHERE _Item = 5)",
       {"1", "2", "3", "4", "5", "6"}},
      {"SELECT _ID FROM Items I WHERE EXISTS (SELECT _ID FROM Parts WHERE _Item = 7)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectRowsBothWays(c.text, c.rows);
  }
}

// EXISTS over a correlated sub-query whose one condition an index look-up answers is answered
// by that look-up for every outer row once the sub-query has its cursor: a statement run
// again over one more item runs the sub-query for each outer row while the cursor's filters
// are not evaluated again, and a part added and deleted then is found and missed by the next
// runs.
TEST_F(SelectTest, ExistsOnAnIndexedKeyIsAnsweredByALookUpForEachOuterRow) {
  struct Case {
    const char* text;
    Strings before, with_item, with_nut;  // item 7 added, then a nut for item 3
  };
  const Case cases[] = {
      {"SELECT _ID FROM Items I WHERE EXISTS (SELECT _ID FROM Parts P WHERE P._Item = I._ID)",
       {"2", "5"},
       {"2", "5"},
       {"2", "3", "5"}},
      {"SELECT _ID FROM Items I WHERE NOT EXISTS (SELECT _Name FROM Parts P WHERE P._Item = I._ID)",
       {"1", "3", "4", "6"},
       {"1", "3", "4", "6", "7"},
       {"1", "4", "6", "7"}},
  };
  std::int32_t next_part = 4;
  for (const Case& c : cases) {
    for (const bool sensitive : {true, false}) {
      SCOPED_TRACE(std::string(c.text) + (sensitive ? " live" : " generated"));
      auto change = [&](const char* table, const std::function<void(DocumentRow&)>& write) {
        TKVNTableManager& changed = session_.Table(table);
        {
          DocumentRow row(changed);
          write(row);
        }
        changed.Close(false, true);
      };
      std::unique_ptr<TKVNQueryManager> manager = Manager(c.text, sensitive);
      EXPECT_EQ(Execute(*manager).rows, c.before);
      TKVNExprToken* sub = FindQuery(manager->Query(), [&](const TKVNExprToken& q) {
        return &q != manager->Query();
      });
      ASSERT_NE(sub, nullptr);
      auto* value = dynamic_cast<TKVNQueryCursorValue*>(sub->Value.get());
      ASSERT_NE(value, nullptr);
      TKVNLocalCursor* cursor = AsLocalCursor(value->GetResultCursor());
      ASSERT_NE(cursor, nullptr);
      const std::uint64_t version = cursor->Filters().BitmapVersion();
      const std::int32_t runs = value->Manager().RunCount;

      std::int32_t item = 0;
      change("Items",
             [&](DocumentRow& row) { item = row.Set("_ID", "7").Set("_N", "1").Insert(); });
      EXPECT_EQ(Execute(*manager).rows, c.with_item);
      // Each outer row (the new one too) ran the sub-query at least once.
      EXPECT_GE(value->Manager().RunCount, runs + 7);
      EXPECT_EQ(cursor->Filters().BitmapVersion(), version);

      std::int32_t part = 0;
      change("Parts", [&](DocumentRow& row) {
        row.Set("_ID", std::to_string(next_part++)).Set("_Item", "3").Set("_Name", "nut");
        part = row.Insert();
      });
      EXPECT_EQ(Execute(*manager).rows, c.with_nut);
      change("Parts", [&](DocumentRow& row) { row.Load(part).Delete(part); });
      EXPECT_EQ(Execute(*manager).rows, c.with_item);
      // The look-ups read the changed table itself: the cursor's filters are not evaluated
      // again for it either.
      EXPECT_EQ(cursor->Filters().BitmapVersion(), version);
      change("Items", [&](DocumentRow& row) { row.Load(item).Delete(item); });
    }
  }
}

// A row value with a NULL member is NULL, and its members keep their values: the columns they
// read still hold the row's values for the comparisons and select items after it.
TEST_F(SelectTest, RowValueWithANullMemberLeavesItsColumnsAsTheyAre) {
  session_.Insert("Items", {{"_ID", "7"}, {"_N", "1"}});  // _C NULL
  const char* text =
      "SELECT IF((_ID, _C) = (7, 'x'), 'T', IF(NOT ((_ID, _C) = (7, 'x')), 'F', 'U')), _ID, "
      "IF((_ID, _N) < (3, 1), 'T', 'n'), _N FROM Items WHERE _ID > 5";
  ExpectRowsBothWays(text, {"F|6|n|0", "U|7|n|1"});
}

// A row value compared with a sub-query of as many columns compares column by column, as two
// row values do: a sub-query without a row gives NULL, a NULL column gives NULL unless the
// columns before it decide, and more than one row is a scalar sub-query's error. In WHERE and
// in the select list, correlated or not, live and generated alike.
TEST_F(SelectTest, RowValueComparedWithAMultiColumnSubquery) {
  session_.Insert("Items", {{"_ID", "7"}, {"_N", "1"}});  // _C NULL
  struct Case {
    const char* text;
    Strings rows;
  };
  const Case cases[] = {
      {"SELECT _ID FROM Items WHERE (_ID, _C) = (SELECT _ID, _C FROM Items WHERE _ID = 2)",
       {"2"}},
      {"SELECT _ID FROM Items WHERE (_ID, 'c9') = (SELECT _ID, _C FROM Items WHERE _ID = 2)",
       {}},
      {"SELECT _ID FROM Items WHERE (_ID, _C) <> (SELECT _ID, _C FROM Items WHERE _ID = 2)",
       {"1", "3", "4", "5", "6", "7"}},
      {"SELECT _ID FROM Items WHERE (_ID, _C) < (SELECT _ID, _C FROM Items WHERE _ID = 3)",
       {"1", "2"}},
      {"SELECT _ID FROM Items WHERE (_ID, 'a') < (SELECT _ID, _C FROM Items WHERE _ID = 3)",
       {"1", "2", "3"}},
      {"SELECT _ID FROM Items WHERE (SELECT _ID, _C FROM Items WHERE _ID = 3) > (_ID, _C)",
       {"1", "2"}},
      // Row 7's NULL leaves = open for row 7 only; the other rows differ on _ID first.
      {"SELECT _ID FROM Items WHERE (_ID, _C) = (SELECT _ID, _C FROM Items WHERE _ID = 7)", {}},
      {"SELECT _ID FROM Items WHERE NOT ((_ID, _C) = (SELECT _ID, _C FROM Items WHERE _ID = 7))",
       {"1", "2", "3", "4", "5", "6"}},
      {"SELECT _ID FROM Items WHERE (_ID, _C) < (SELECT _ID, _C FROM Items WHERE _ID = 7)",
       {"1", "2", "3", "4", "5", "6"}},
      {"SELECT _ID FROM Items WHERE (_ID, _C) = (SELECT _ID, _C FROM Items WHERE _ID = 9)", {}},
      {"SELECT _ID FROM Items WHERE NOT ((_ID, _C) = (SELECT _ID, _C FROM Items WHERE _ID = 9))",
       {}},
      {"SELECT _ID, IF((_ID, _C) = (SELECT _ID, _C FROM Items WHERE _ID = 2), 'y', 'n') FROM "
       "Items WHERE _ID < 4",
       {"1|n", "2|y", "3|n"}},
      {"SELECT _ID, IF((_ID, _C) <> (SELECT _ID, _C FROM Items WHERE _ID = 9), 'y', 'n') FROM "
       "Items WHERE _ID < 3",
       {"1|n", "2|n"}},
      {"SELECT P._ID FROM Parts P WHERE (P._Item, 'c5') = (SELECT I._ID, I._C FROM Items I "
       "WHERE I._ID = P._Item)",
       {"3"}},
      {"SELECT P._ID FROM Parts P WHERE (P._Item, 'c5') <> (SELECT I._ID, I._C FROM Items I "
       "WHERE I._ID = P._Item)",
       {"1", "2"}},
      {"SELECT P._ID, IF((P._Item, 'c2') = (SELECT I._ID, I._C FROM Items I WHERE I._ID = "
       "P._Item), 'y', 'n') FROM Parts P",
       {"1|y", "2|y", "3|n"}},
      // Two sub-queries compare as two rows, in WHERE and in the select list.
      {"SELECT _ID FROM Items WHERE (SELECT _ID, _C FROM Items WHERE _ID = 2) = "
       "(SELECT _ID, _C FROM Items WHERE _ID = 2) AND _ID < 3",
       {"1", "2"}},
      {"SELECT _ID FROM Items WHERE (SELECT _ID, _C FROM Items WHERE _ID = 2) = "
       "(SELECT _ID, 'zz' FROM Items WHERE _ID = 2)",
       {}},
      {"SELECT _ID FROM Items WHERE (SELECT _ID, _C FROM Items WHERE _ID = 2) <> "
       "(SELECT _ID, 'zz' FROM Items WHERE _ID = 2) AND _ID < 3",
       {"1", "2"}},
      {"SELECT _ID FROM Items WHERE (SELECT _ID, 'b' FROM Items WHERE _ID = 2) < "
       "(SELECT _ID, 'a' FROM Items WHERE _ID = 3) AND _ID < 3",
       {"1", "2"}},
      {"SELECT _ID FROM Items WHERE (SELECT _ID, _C FROM Items WHERE _ID = 2) = "
       "(SELECT _ID, _C FROM Items WHERE _ID = 9)",
       {}},
      {"SELECT _ID, IF((SELECT _ID, _C FROM Items WHERE _ID = 2) = (SELECT _ID, 'zz' FROM Items "
       "WHERE _ID = 2), 'y', 'n') FROM Items WHERE _ID < 3",
       {"1|n", "2|n"}},
      {"SELECT I._ID, IF((SELECT J._ID, J._C FROM Items J WHERE J._ID = 2) < (SELECT K._ID, "
       "K._C FROM Items K WHERE K._ID = I._ID), 'y', 'n') FROM Items I WHERE I._ID < 4",
       {"1|n", "2|n", "3|y"}},
      // The columns an ORDER BY or an aggregate adds to a sub-query are no members.
      {"SELECT _ID FROM Items WHERE (_ID, _C) = (SELECT _ID, _C FROM Items WHERE _ID = 2 "
       "ORDER BY _N)",
       {"2"}},
      {"SELECT _ID FROM Items WHERE (_ID, _N) = (SELECT MAX(_ID), COUNT(*) - 6 FROM Items)",
       {"7"}},
      {"SELECT _ID FROM Items WHERE (SELECT _ID, _C FROM Items WHERE _ID = 2 ORDER BY _N) = "
       "(SELECT _ID, _C FROM Items WHERE _ID = 2) AND _ID > 6",
       {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectRowsBothWays(c.text, c.rows);
  }
  for (const bool sensitive : {true, false}) {
    try {
      Select("SELECT _ID FROM Items WHERE (_ID, _C) = (SELECT _ID, _C FROM Items)", sensitive);
      ADD_FAILURE() << "no error for a sub-query of several rows";
    } catch (const EKVNException& e) {
      EXPECT_NE(e.ErrorMsg().find("A scalar query can only return a single value"),
                std::string::npos)
          << e.ErrorMsg();
    }
  }
}

// A one-column sub-query stays one value beside another value when the validator adds columns
// to it for its ORDER BY, GROUP BY or aggregates.
TEST_F(SelectTest, OneColumnSubqueryWithAddedColumnsIsOneValue) {
  struct Case {
    const char* text;
    Strings rows;
  };
  const Case cases[] = {
      {"SELECT _ID FROM Items WHERE _ID = (SELECT MAX(_ID) - MIN(_ID) FROM Items)", {"5"}},
      {"SELECT _ID FROM Items WHERE _ID = (SELECT _ID FROM Items WHERE _ID = 2 ORDER BY _C)",
       {"2"}},
      {"SELECT _ID FROM Items WHERE _ID = (SELECT _ID FROM Items GROUP BY _ID, _N HAVING "
       "_ID = 2)",
       {"2"}},
      {"SELECT _ID FROM Items WHERE _ID IN (SELECT _ID FROM Items WHERE _ID < 3 ORDER BY _N)",
       {"1", "2"}},
      {"SELECT _ID, (SELECT MAX(_ID) - MIN(_ID) FROM Items) = _ID FROM Items WHERE _ID > 4",
       {"5|TRUE", "6|FALSE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectRowsBothWays(c.text, c.rows);
  }
}

// A correlated scalar sub-query keeps one live cursor and runs it again for every outer row:
// each row sees its own match (none after a match, a match after none), and a later row with
// two matches still raises 1011.
TEST_F(SelectTest, CorrelatedScalarSubqueryIsRunAgainForEveryOuterRow) {
  EXPECT_EQ(Select("SELECT _ID, (SELECT _Name FROM Parts P WHERE P._Item = I._ID AND P._ID > 1) "
                   "AS N FROM Items I ORDER BY _ID",
                   true),
            (Strings{"1|NULL", "2|nut", "3|NULL", "4|NULL", "5|axle", "6|NULL"}));
  try {
    Select("SELECT _ID, (SELECT _Name FROM Parts P WHERE P._Item = I._ID) AS N FROM Items I "
           "ORDER BY _ID",
           true);
    ADD_FAILURE() << "no error for the second outer row's two parts";
  } catch (const EKVNException& e) {
    EXPECT_EQ(e.ErrorCode(), 1011);
    EXPECT_NE(e.ErrorMsg().find("A scalar query can only return a single value"),
              std::string::npos)
        << e.ErrorMsg();
  }
}

// A sub-query answering a text takes each row's text whole: a row whose text is NULL after one
// with a text, a text after that NULL, an empty text after no row, and a shorter text after a
// longer one each show as their row holds them.
TEST_F(SelectTest, CorrelatedTextSubqueryTakesEachAnswerWhole) {
  session_.Insert("Parts", {{"_ID", "4"}, {"_Item", "1"}});
  session_.Insert("Parts", {{"_ID", "6"}, {"_Item", "1"}, {"_Name", ""}});
  session_.Insert("Parts", {{"_ID", "7"}, {"_Item", "1"}, {"_Name", "pin"}});
  struct Case {
    const char* sought;  // the part of item I
    Strings rows;
  };
  const Case cases[] = {
      // Parts 1 to 6.
      {"I._ID", {"1|bolt", "2|nut", "3|axle", "4|NULL", "5|NULL", "6|"}},
      // Parts 7 down to 2.
      {"8 - I._ID", {"1|pin", "2|", "3|NULL", "4|NULL", "5|axle", "6|nut"}},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("SELECT I._ID, (SELECT P._Name FROM Parts P WHERE ") +
                             "P._ID = " + c.sought + ") FROM Items I ORDER BY I._ID";
    SCOPED_TRACE(text);
    EXPECT_EQ(Select(text, true), c.rows);
    EXPECT_EQ(Select(text, false), c.rows);
  }
}

// A statement run again keeps its correlated sub-query's cursor and its last answer. A run
// that failed on one outer row leaves no answer behind for the next run, rows added and
// deleted in between are seen, and outer values that come back after others (A, B, C, A) are
// sought anew; the same holds for a sub-query over a view. Live and generated alike.
TEST_F(SelectTest, CorrelatedSubqueryRunAgainAfterAFailureAndTableChanges) {
  session_.AddView("Named", "SELECT _Item, _Name FROM Parts WHERE _Name <> 'bolt'");
  auto drop_part = [&](std::int32_t row) {
    TKVNTableManager& parts = session_.Table("Parts");
    {
      DocumentRow values(parts);
      values.Load(row).Delete(row);
    }
    parts.Close(false, true);
  };
  struct Statement {
    std::unique_ptr<TKVNQueryManager> names, named;
  };
  std::vector<Statement> statements;
  for (const bool sensitive : {true, false})
    statements.push_back(
        {Manager("SELECT I._ID, (SELECT P._Name FROM Parts P WHERE P._Item = I._ID) FROM Items I "
                 "ORDER BY I._ID",
                 sensitive),
         // The outer values run 2, 3, 1, 2, 3, 1.
         Manager("SELECT I._ID, (SELECT V._Name FROM Named V WHERE V._Item = I._N + 1) FROM "
                 "Items I ORDER BY I._ID",
                 sensitive)});
  auto fails = [&](TKVNQueryManager& manager) {
    try {
      Execute(manager);
      ADD_FAILURE() << "no error for an item with two parts";
    } catch (const EKVNException& e) {
      EXPECT_EQ(e.ErrorCode(), 1011);
    }
  };
  // Item 2 has two parts (bolt, nut): the run fails on the second outer row.
  for (Statement& statement : statements) {
    fails(*statement.names);
    EXPECT_EQ(Execute(*statement.named).rows,
              (Strings{"1|nut", "2|NULL", "3|NULL", "4|nut", "5|NULL", "6|NULL"}));
  }
  drop_part(1);  // bolt
  session_.Insert("Parts", {{"_ID", "4"}, {"_Item", "1"}, {"_Name", "pin"}});
  session_.Insert("Parts", {{"_ID", "5"}, {"_Item", "3"}, {"_Name", "cam"}});
  for (Statement& statement : statements) {
    EXPECT_EQ(Execute(*statement.names).rows,
              (Strings{"1|pin", "2|nut", "3|cam", "4|NULL", "5|axle", "6|NULL"}));
    EXPECT_EQ(Execute(*statement.named).rows,
              (Strings{"1|nut", "2|cam", "3|pin", "4|nut", "5|cam", "6|pin"}));
  }
  drop_part(2);  // nut
  // Item 5 now has two parts; the view leaves the bolt out.
  session_.Insert("Parts", {{"_ID", "6"}, {"_Item", "5"}, {"_Name", "bolt"}});
  for (Statement& statement : statements) {
    fails(*statement.names);
    EXPECT_EQ(Execute(*statement.named).rows,
              (Strings{"1|NULL", "2|cam", "3|pin", "4|NULL", "5|cam", "6|pin"}));
  }
}

TEST_F(SelectTest, ViewsAndDerivedTablesRunThroughTheirOwnQueries) {
  session_.AddView("Odd", "SELECT _ID, _C FROM Items WHERE _N = 1");
  session_.AddView("Counted", "SELECT _Item, COUNT(*) AS Parts FROM Parts GROUP BY _Item");
  struct Case {
    const char* text;
    Strings rows;
  };
  const Case cases[] = {
      {"SELECT D._ID FROM (SELECT _ID, _N FROM Items WHERE _N = 1) AS D ORDER BY D._ID",
       {"1", "4"}},
      {"SELECT _C FROM Odd ORDER BY _C", {"c1", "c4"}},
      {"SELECT _Item, Parts FROM Counted ORDER BY _Item", {"2|2", "5|1"}},
      {"SELECT I._C, C.Parts FROM Items I INNER JOIN Counted C ON I._ID = C._Item ORDER BY I._C",
       {"c2|2", "c5|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Select(c.text, true), c.rows);
  }
}

TEST_F(SelectTest, SourcesAreCollectedThroughSubqueriesViewsAndSetOperations) {
  session_.AddView("Odd", "SELECT _ID, _C FROM Items WHERE _N = 1");
  struct Case {
    const char* text;
    Strings sources;
  };
  const Case cases[] = {
      {"SELECT _ID FROM Items", {"Items"}},
      {"SELECT _ID FROM Items WHERE _ID IN (SELECT _Item FROM Parts)", {"Items", "Parts"}},
      {"SELECT _C FROM Odd", {"Items"}},
      {"SELECT D._ID FROM (SELECT _Item AS _ID FROM Parts) AS D", {"Parts"}},
      {"SELECT _ID FROM Items UNION SELECT _Item FROM Parts", {"Items", "Parts"}},
      {"SELECT I._ID FROM Items I, Items J WHERE I._ID = J._N", {"Items"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto manager = Manager(c.text, false);
    manager->Prepare();
    Strings sources;
    for (std::int32_t i = 0; i < manager->SourceCount(); ++i)
      sources.push_back(manager->Source(i)->BaseTable()->Name());
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, c.sources);
  }
}

TEST_F(SelectTest, ResultOverAViewIsRegeneratedWhenTheViewsTableChanges) {
  session_.AddView("Odd", "SELECT _ID, _C FROM Items WHERE _N = 1");
  auto manager = Manager("SELECT _C FROM Odd ORDER BY _C", false);
  Run first = Execute(*manager);
  EXPECT_EQ(first.rows, (Strings{"c1", "c4"}));
  first.cursor.reset();
  EXPECT_FALSE(Execute(*manager).executed);
  session_.Insert("Items", {{"_ID", "7"}, {"_N", "1"}, {"_C", "c7"}});
  Run again = Execute(*manager);
  EXPECT_TRUE(again.executed);
  EXPECT_EQ(again.rows, (Strings{"c1", "c4", "c7"}));
}

TEST_F(SelectTest, LiveCursorStandsOnTheTableAndSeesLaterRows) {
  auto manager = Manager("SELECT _C AS Code, _ID FROM Items WHERE _N = 1", true);
  Run run = Execute(*manager);
  ASSERT_TRUE(manager->Sensitive);
  ASSERT_NE(run.cursor, nullptr);
  auto* live = dynamic_cast<TKVNLocalCursor*>(run.cursor.get());
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->Table().BaseTable()->Name(), "Items");
  ASSERT_EQ(run.cursor->Columns().size(), 2u);
  EXPECT_EQ(run.cursor->Columns()[0].Name, "Code");
  EXPECT_EQ(run.cursor->Columns()[1].Name, "_ID");
  EXPECT_EQ(run.rows, (Strings{"c1|1", "c4|4"}));
  EXPECT_EQ(manager->Rows, 2);
  session_.Insert("Items", {{"_ID", "7"}, {"_N", "1"}, {"_C", "c7"}});
  run.cursor->Refresh();
  EXPECT_EQ(Rows(*run.cursor), (Strings{"c1|1", "c4|4", "c7|7"}));
}

// The run reads the live cursor's filters and first row inside one read bracket, which must
// be closed again when the cursor is handed over, also for a run that opens no new cursor.
TEST_F(SelectTest, LiveRunLeavesNoReadLockOnItsTable) {
  auto manager = Manager("SELECT _C FROM Items WHERE _N = 1", true);
  Run run = Execute(*manager);
  ASSERT_TRUE(manager->Sensitive);
  auto* live = dynamic_cast<TKVNLocalCursor*>(run.cursor.get());
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(live->Table().HoldsLock(kLockRead));
  EXPECT_EQ(run.rows, (Strings{"c1", "c4"}));
  Run again = Execute(*manager);
  auto* second = dynamic_cast<TKVNLocalCursor*>(again.cursor.get());
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->Table().HoldsLock(kLockRead));
  EXPECT_EQ(again.rows, (Strings{"c1", "c4"}));
}

// Each column of a live cursor stands on the table column its select item names, in any
// order, repeated, or mixed with "*".
TEST_F(SelectTest, LiveCursorColumnsFollowTheSelectListInAnyOrder) {
  struct Case {
    const char* statement;
    Strings names;
    Strings rows;
  };
  const Case cases[] = {
      {"SELECT _C, _ID, _C AS Again, _N FROM Items WHERE _N = 1",
       {"_C", "_ID", "Again", "_N"},
       {"c1|1|c1|1", "c4|4|c4|1"}},
      {"SELECT _N, *, _ID AS First FROM Items WHERE _N = 1",
       {"_N", "_ID", "_N1", "_C", "First"},
       {"1|1|1|c1|1", "1|4|1|c4|4"}},
      {"SELECT _c, _n, _id FROM Items WHERE _N = 1", {"_c", "_n", "_id"}, {"c1|1|1", "c4|1|4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    auto manager = Manager(c.statement, true);
    Run run = Execute(*manager);
    ASSERT_TRUE(manager->Sensitive);
    ASSERT_NE(run.cursor, nullptr);
    Strings names;
    for (const TKVNCursorColumn& column : run.cursor->Columns()) names.push_back(column.Name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(run.rows, c.rows);
  }
}

// A live cursor's columns are its select items': a plain column carries the table column's
// id, description and read-only mark as a cursor on the table shows them, an alias renames it,
// any other item is a read-only computed column, and over a view the items name the view's
// columns. The same in index order and in physical order.
TEST_F(SelectTest, LiveCursorColumnsAreTheSelectItemsWithTheTableColumnsMarks) {
  session_.AddView("Odd", "SELECT _ID, _C FROM Items WHERE _N = 1");
  TKVNLocalCursor table_cursor(session_.Table("Items"), session_.evaluator, "Items", false,
                               false);
  auto described = [](const TKVNCursorColumn& column) {
    return std::to_string(column.ColumnID) + " " + column.Name + " [" + column.Description +
           "] " + (column.ReadOnly ? "ro" : "rw");
  };
  // The table cursor's column of that name, renamed.
  auto table_column = [&](const std::string& name, const std::string& shown) {
    for (TKVNCursorColumn column : table_cursor.Columns()) {
      if (column.Name != name) continue;
      column.Name = shown;
      return described(column);
    }
    ADD_FAILURE() << name;
    return std::string();
  };
  ASSERT_EQ(table_cursor.Columns().size(), 3u);
  struct Case {
    const char* text;
    Strings columns;
    Strings rows;
  };
  const Case cases[] = {
      {"SELECT * FROM Items WHERE _N = 1",
       {table_column("_ID", "_ID"), table_column("_N", "_N"), table_column("_C", "_C")},
       {"1|1|c1", "4|1|c4"}},
      {"SELECT _C AS Text, _ID FROM Items WHERE _N = 1",
       {table_column("_C", "Text"), table_column("_ID", "_ID")},
       {"c1|1", "c4|4"}},
      {"SELECT _ID, _ID * 10 AS Ten FROM Items WHERE _N = 1",
       {table_column("_ID", "_ID"), "-1 Ten [] ro"},
       {"1|10", "4|40"}},
      // The view's columns (ids 6 and 8) under the items' names.
      {"SELECT _C AS Text, _ID FROM Odd", {"8 Text [] rw", "6 _ID [] rw"}, {"c1|1", "c4|4"}},
  };
  for (const bool indexed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (indexed ? " indexed" : " physical"));
      auto manager = Manager(c.text, true);
      TKVNCursor* opened = nullptr;
      bool executed = false;
      ASSERT_TRUE(manager->Execute(true, "Statement", false, indexed, opened, executed, false));
      std::unique_ptr<TKVNCursor> cursor(opened);
      ASSERT_TRUE(manager->Sensitive);
      ASSERT_NE(cursor, nullptr);
      Strings columns;
      for (const TKVNCursorColumn& column : cursor->Columns()) columns.push_back(described(column));
      EXPECT_EQ(columns, c.columns);
      Strings rows = Rows(*cursor);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, c.rows);
    }
  }
}

TEST_F(SelectTest, ClosedLiveCursorLeavesItsExecutor) {
  auto manager = Manager("SELECT _ID FROM Items WHERE _N = 1", true);
  Run first = Execute(*manager);
  auto* live = dynamic_cast<TKVNLocalCursor*>(first.cursor.get());
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->QueryManager(), manager.get());
  first.cursor.reset();
  EXPECT_EQ(manager->ResultCursor, nullptr);
  // A run without a cursor must not reach the cursor freed above.
  TKVNCursor* none = nullptr;
  bool executed = false;
  EXPECT_TRUE(manager->Execute(false, "", false, true, none, executed, false));
  EXPECT_EQ(Execute(*manager).rows, (Strings{"1", "4"}));
}

TEST_F(SelectTest, LiveCursorSeesAChangeOfAnotherTableOfItsQuery) {
  auto manager =
      Manager("SELECT _ID FROM Items WHERE _ID IN (SELECT _Item FROM Parts)", true);
  Run run = Execute(*manager);
  ASSERT_TRUE(manager->Sensitive);
  auto* live = dynamic_cast<TKVNLocalCursor*>(run.cursor.get());
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(run.rows, (Strings{"2", "5"}));
  EXPECT_FALSE(live->CheckTableChanged());
  session_.Insert("Parts", {{"_ID", "4"}, {"_Item", "3"}, {"_Name", "pin"}});
  EXPECT_TRUE(live->CheckTableChanged()) << "Parts changed under the live result";
  EXPECT_FALSE(live->CheckTableChanged()) << "the change is reported once";
}

// A rolled back change of the other table puts its update counter back, and the next change
// brings the same counter back with other rows: the live result still sees that change.
TEST_F(SelectTest, LiveCursorSeesAChangeOfAnotherTableAfterARolledBackOne) {
  auto manager =
      Manager("SELECT _ID FROM Items WHERE _ID IN (SELECT _Item FROM Parts)", true);
  Run run = Execute(*manager);
  auto* live = dynamic_cast<TKVNLocalCursor*>(run.cursor.get());
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(live->CheckTableChanged());
  TKVNTableManager& parts = session_.Table("Parts");
  auto insert = [&](const char* id, const char* item) {
    DocumentRow row(parts);
    row.Set("_ID", std::string(id));
    row.Set("_Item", std::string(item));
    row.Set("_Name", std::string("pin"));
    row.Insert();
  };
  parts.BeginBulkUpdate();
  insert("4", "3");
  EXPECT_TRUE(live->CheckTableChanged());
  parts.CancelBulkUpdate();
  parts.BeginBulkUpdate();
  insert("6", "1");
  EXPECT_TRUE(live->CheckTableChanged()) << "Parts changed again after the rollback";
  parts.EndBulkUpdate();
  parts.Close(false, true);
}

// Select items that are not plain columns become computed columns of the live cursor, worked
// out from each row it reads, with the values a result table would hold.
TEST_F(SelectTest, LiveCursorComputesItsSelectItemsFromEachRow) {
  const std::string text =
      "SELECT _ID, (_ID - 1) AS tmpID, IF(_C = 'c4', 0, 4) AS Img, 'k' FROM Items WHERE _N = 1";
  auto manager = Manager(text, true);
  Run run = Execute(*manager);
  ASSERT_TRUE(manager->Sensitive);
  ASSERT_NE(run.cursor, nullptr);
  EXPECT_EQ(run.rows, (Strings{"1|0|4|k", "4|3|0|k"}));
  EXPECT_EQ(Select(text, false), run.rows);
  // The computed columns follow the table's, numbered -1, -2, ... and named after that.
  TKVNRowLayout& layout = run.cursor->TableColumns();
  const std::int32_t first = layout.ColumnCount() - 3;
  const struct {
    std::int32_t id;
    const char* name;
    const char* cursor_name;
    bool generated;
  } expected[] = {{-1, "__Column-1", "tmpID", false},
                  {-2, "__Column-2", "Img", false},
                  {-3, "__Column-3", nullptr, true}};
  for (std::int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto* column = dynamic_cast<TKVNComputedCursorColumn*>(layout.GetColumn(first + i));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->ObjectID(), expected[i].id);
    EXPECT_EQ(column->Name(), expected[i].name);
    EXPECT_EQ(column->Generated(), expected[i].generated);
    const TKVNCursorColumn& shown = run.cursor->Columns()[static_cast<std::size_t>(i + 1)];
    EXPECT_EQ(shown.ColumnID, expected[i].id);
    EXPECT_TRUE(shown.ReadOnly);
    if (expected[i].cursor_name != nullptr) {
      EXPECT_EQ(shown.Name, expected[i].cursor_name);
    }
  }
}

// Another session's insert and update reach the live cursor's computed columns.
TEST_F(SelectTest, LiveComputedCursorSeesAnotherSessionsChanges) {
  auto manager = Manager("SELECT _ID * 10 AS Ten, _C || '!' AS Loud FROM Items WHERE _N = 1", true);
  Run run = Execute(*manager);
  ASSERT_TRUE(manager->Sensitive);
  EXPECT_EQ(run.rows, (Strings{"10|c1!", "40|c4!"}));
  InAnotherProcess([](QuerySession& other) {
    other.Insert("Items", {{"_ID", "7"}, {"_N", "1"}, {"_C", "c7"}});
    SetText(other, 4, "four");
  });
  EXPECT_TRUE(run.cursor->Refresh());
  EXPECT_EQ(Rows(*run.cursor), (Strings{"10|c1!", "40|four!", "70|c7!"}));
}

// A plain read of the current row shows the row the cursor's last move read, taking no read
// lock of its own; another process's update shows once a move has read the files again, and
// a change made through another cursor of this session shows at once.
TEST_F(SelectTest, PlainReadShowsTheRowItsLastMoveRead) {
  auto manager = Manager("SELECT _ID, _C FROM Items WHERE _N = 1", true);
  Run run = Execute(*manager);
  ASSERT_TRUE(manager->Sensitive);
  TKVNCursor& cursor = *run.cursor;
  std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
  auto text = [&] {
    cursor.GetCurrentRow(*row, false);
    return row->RowValues().Value(cursor.TableColumnOf(cursor.Columns()[1]))->AsString();
  };
  ASSERT_TRUE(cursor.FirstRow());
  EXPECT_EQ(text(), "c1");
  InAnotherProcess([](QuerySession& other) {
    SetText(other, 1, "one");
  });
  EXPECT_EQ(text(), "c1");
  ASSERT_TRUE(cursor.FirstRow());
  EXPECT_EQ(text(), "one");
  SetText(session_, 1, "uno");
  EXPECT_EQ(text(), "uno");
}

// The live cursor outlives its executor: its computed columns own what they evaluate, so
// they still read right when the executor and the query's select list are gone.
TEST_F(SelectTest, LiveComputedCursorReadsAfterItsExecutorIsGone) {
  TKVNExprToken* tree = session_.Query("SELECT _ID * 10 AS Ten, _C FROM Items WHERE _N = 2");
  auto manager = std::make_unique<TKVNQueryManager>(session_.evaluator, tree);
  manager->RequestSensitive = true;
  Run run = Execute(*manager);
  ASSERT_TRUE(manager->Sensitive);
  EXPECT_EQ(run.rows, (Strings{"20|c2", "50|c5"}));
  manager.reset();
  TKVNExprToken* list = tree->Item(kQuerySelectList);
  tree->SetItem(kQuerySelectList, nullptr);
  FreeTree(list);
  EXPECT_EQ(Rows(*run.cursor), (Strings{"20|c2", "50|c5"}));
  session_.Insert("Items", {{"_ID", "8"}, {"_N", "2"}, {"_C", "c8"}});
  run.cursor->Refresh();
  EXPECT_EQ(Rows(*run.cursor), (Strings{"20|c2", "50|c5", "80|c8"}));
}

// Each value of every row of the cursor, read one by one: "<data type>:<text>", "NULL", or
// "error <code>" where reading the value raised an engine error.
std::vector<Strings> ValuesOf(TKVNCursor& cursor) {
  std::vector<Strings> rows;
  std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
  for (bool more = cursor.FirstRow(); more && !cursor.GetEOF(); more = !cursor.GetEOF()) {
    cursor.GetCurrentRow(*row, false);
    Strings& values = rows.emplace_back();
    for (const TKVNCursorColumn& column : cursor.Columns()) {
      TKVNValue& value = *row->RowValues().Value(cursor.TableColumnOf(column));
      try {
        values.push_back(value.IsNull()
                             ? "NULL"
                             : std::to_string(value.DataType()) + ":" + value.AsString());
      } catch (const EKVNException& e) {
        values.push_back("error " + std::to_string(e.ErrorCode()));
      }
    }
    cursor.NextRow();
  }
  return rows;
}

// Kinds: a column of each type the prepared form reads in place, NULL here and there, over
// three times as many rows as a walk tests before it prepares its condition.
class ComputedColumnsTest : public SelectTest {
 protected:
  static constexpr int kRows = 3 * TKVNPreparedExpr::kPrepareAfterRows;

  // The query's cursor, none of its rows read yet.
  static std::unique_ptr<TKVNCursor> Open(TKVNQueryManager& manager) {
    TKVNCursor* cursor = nullptr;
    bool executed = false;
    manager.Execute(true, "Statement", false, true, cursor, executed, false);
    return std::unique_ptr<TKVNCursor>(cursor);
  }

  // The value at column of the one row of a statement run on its own as a result table, or
  // "error <code>" when running it raises.
  std::string ValueAlone(const std::string& statement, std::size_t column) {
    try {
      auto manager = Manager(statement, false);
      std::unique_ptr<TKVNCursor> cursor = Open(*manager);
      if (cursor == nullptr) return "no cursor";
      const std::vector<Strings> rows = ValuesOf(*cursor);
      if (rows.size() != 1) return std::to_string(rows.size()) + " rows";
      return rows[0][column];
    } catch (const EKVNException& e) {
      return "error " + std::to_string(e.ErrorCode());
    }
  }

  ComputedColumnsTest() {
    TKVNBaseTable* kinds = test::AddManualTable(session_.catalog, "Kinds",
                                                {{"_ID", kTypeInteger, 0, 0},
                                                 {"_S", kTypeSmallInt, 0, 0},
                                                 {"_B", kTypeBigInt, 0, 0},
                                                 {"_F", kTypeFloat, 0, 0},
                                                 {"_T", kTypeBoolean, 0, 0},
                                                 {"_V", kTypeCharacter, kSubTypeVarying, 12},
                                                 {"_X", kTypeCharacter, kSubTypeFixed, 4}});
    test::AddManualIndex(*kinds, "__PrimaryKey", kIndexTypePrimaryKey, {"_ID"});
    test::TestConfig::Added(*session_.catalog.DefaultSchema()->BaseTables(), kinds);
    kinds->UpdateStructureCRC();
    const std::optional<std::string> null;
    for (int i = 1; i <= kRows; ++i) {
      const std::string texts[] = {"", "  ", "v" + std::to_string(i), std::to_string(i), "v1x"};
      const std::string fixed[] = {"ab", "abcd", "", " a"};
      session_.Insert(
          "Kinds",
          {{"_ID", std::to_string(i)},
           {"_S", i % 6 == 0 ? null : std::to_string(i * 2311 % 32000 - 8000)},
           {"_B", i % 7 == 5   ? null
                  : i % 7 == 3 ? "5000000000"
                               : std::to_string((i - 20) * 1000003)},
           {"_F", i % 8 == 0 ? null : std::to_string(i / 4.0 - 3)},
           {"_T", i % 5 == 0 ? null : std::optional<std::string>(i % 2 ? "TRUE" : "FALSE")},
           {"_V", i % 6 == 5 ? null : texts[i % 6]},
           {"_X", i % 5 == 4 ? null : fixed[i % 5]}});
    }
  }
};

// A result table writes its rows after the first ones from a plan made once for the run: plain
// columns copied field to field, computed items through their prepared forms, the rest through
// the evaluator. Each row reads, value by value, as the same query gives it over that row
// alone, which runs through the evaluator: every type, NULLs, fixed and varying text.
TEST_F(ComputedColumnsTest, ResultRowsAfterTheFirstReadAsEachRowAlone) {
  const std::string select =
      "SELECT _X, _ID, _S, _B, _F, _T, _V, _ID - 1 AS Less, IF(_T, _V, _X) AS Either, "
      "_V || '!' AS Marked, _T AS Again FROM Kinds";
  auto manager = Manager(select, false);
  std::unique_ptr<TKVNCursor> cursor = Open(*manager);
  ASSERT_NE(cursor, nullptr);
  ASSERT_FALSE(manager->Sensitive);
  const std::vector<Strings> rows = ValuesOf(*cursor);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  std::set<std::string> seen;
  for (const Strings& row : rows) {
    ASSERT_EQ(row.size(), 11U);
    SCOPED_TRACE(row[1]);
    EXPECT_TRUE(seen.insert(row[1]).second);
    const std::string id = row[1].substr(row[1].find(':') + 1);
    auto alone = Manager(select + " WHERE _ID = " + id, false);
    std::unique_ptr<TKVNCursor> generated = Open(*alone);
    ASSERT_NE(generated, nullptr);
    const std::vector<Strings> expected = ValuesOf(*generated);
    ASSERT_EQ(expected.size(), 1U);
    EXPECT_EQ(row, expected[0]);
  }
}

// A live cursor's computed columns read, value by value, as the result table gives each item
// over each row alone: over the first rows, which run through the evaluator, and over the
// rest, which run through the prepared form where the item can be prepared. Among the rows are
// NULLs and values on which an item fails; a failing item raises its error when read.
TEST_F(ComputedColumnsTest, LiveComputedColumnsReadAsTheResultTableComputes) {
  const struct {
    const char* item;
    bool prepared;
  } items[] = {
      {"_ID - 1", true},
      {"_S + _S", true},
      {"_B * _B", true},  // out of range on some rows
      {"_ID * 100000000", true},  // out of range from _ID 22 on
      {"_ID + 2147483620", true},  // out of range from _ID 28 on
      {"_B - 9223372036854775800", true},  // overflows where _B is negative
      {"_S - 1", true},
      {"IF(_ID > 10, _S, _ID)", true},
      {"IF(_V = '' AND _X = '', 0, IF(_V <> '' AND _X = '', 2, 4))", true},
      {"_F * 2 - _ID", true},
      {"_F > _F * 2", true},
      {"_S > _ID", true},
      {"_B < _B + 1", true},
      {"NOT _T", true},
      {"_T = FALSE", true},
      {"IF(_T <> TRUE, 'n', 'y')", true},
      {"(_S > 0) = TRUE", true},
      {"_T = (_ID > 20)", true},
      {"_T OR _S IS NULL", true},
      {"_V IS NOT NULL AND _X IS NULL", true},
      {"_V <> 'v3'", true},
      {"_X = 'ab'", true},
      {"_X = 'ab  '", true},
      {"_V >= 'v2 '", true},
      {"_V LIKE 'v1%'", true},
      {"IF(_V <> '', _V, _X)", true},
      {"CAST(_V AS VARCHAR(2))", true},
      {"IF(_T, _V || '!', 'no')", true},  // an evaluator step inside a prepared one
      {"IF(_S IS NULL, 0, CAST(_V AS INTEGER))", true},  // a bad cast on some rows
      {"'k'", true},
      {"_V || '!'", false},  // runs through the evaluator throughout
  };
  for (const auto& c : items) {
    SCOPED_TRACE(c.item);
    const std::string select = std::string("SELECT _ID, ") + c.item + " FROM Kinds";
    auto manager = Manager(select, true);
    std::unique_ptr<TKVNCursor> cursor = Open(*manager);
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(manager->Sensitive);
    const std::vector<Strings> live = ValuesOf(*cursor);
    ASSERT_EQ(live.size(), static_cast<std::size_t>(kRows));
    TKVNRowLayout& layout = cursor->TableColumns();
    auto* column =
        dynamic_cast<TKVNComputedCursorColumn*>(layout.GetColumn(layout.ColumnCount() - 1));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->Prepared(), c.prepared);
    for (int i = 1; i <= kRows; ++i) {
      SCOPED_TRACE(i);
      const Strings& values = live[static_cast<std::size_t>(i - 1)];
      ASSERT_EQ(values.size(), 2U);
      const std::string expected = ValueAlone(select + " WHERE _ID = " + std::to_string(i), 1);
      EXPECT_EQ(values[0], std::to_string(kTypeInteger) + ":" + std::to_string(i));
      EXPECT_EQ(values[1], expected);
    }
  }
}

// A correlated sub-query keyed on a fixed and on a varying text, NULLs and blanks among them,
// each outer row met twice in a row (paired with itself and with the next row): every row
// reads as the same sub-query gives it over that outer row alone, whether its answer was kept
// from the row before or worked out anew.
TEST_F(ComputedColumnsTest, CorrelatedSubqueryOverStoredTextsMatchesEachRowAlone) {
  for (const char* column : {"_X", "_V"}) {
    const std::string answer = std::string("(SELECT COUNT(Q._ID) FROM Kinds Q WHERE Q.") +
                               column + " = K." + column + ")";
    const std::string select = "SELECT K._ID, L._ID, " + answer +
                               " FROM Kinds K JOIN Kinds L ON L._ID >= K._ID AND "
                               "L._ID <= K._ID + 1 ORDER BY K._ID, L._ID";
    SCOPED_TRACE(select);
    Strings expected;
    for (int id = 1; id <= kRows; ++id) {
      const Strings alone = Select(
          "SELECT " + answer + " FROM Kinds K WHERE K._ID = " + std::to_string(id), false);
      ASSERT_EQ(alone.size(), 1U);
      for (int next = id; next <= std::min(id + 1, kRows); ++next)
        expected.push_back(std::to_string(id) + "|" + std::to_string(next) + "|" + alone[0]);
    }
    EXPECT_EQ(Select(select, true), expected);
    EXPECT_EQ(Select(select, false), expected);
  }
}

// The prepared form belongs to the cursor's computed column: made while the query lives, it
// still reads right once the executor and the query's select list are freed, and so does one
// made only after that.
TEST_F(ComputedColumnsTest, PreparedComputedColumnsReadAfterTheQueryIsFreed) {
  const std::string select =
      "SELECT _ID * 10 AS Ten, IF(_V = '' AND _X <> '', _S, -1) AS Pick, "
      "CAST(_V AS VARCHAR(3)) AS Cut FROM Kinds";
  const Strings expected = Select(select, false);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRows));
  for (const bool read_first : {true, false}) {
    SCOPED_TRACE(read_first);
    TKVNExprToken* tree = session_.Query(select);
    auto manager = std::make_unique<TKVNQueryManager>(session_.evaluator, tree);
    manager->RequestSensitive = true;
    std::unique_ptr<TKVNCursor> cursor = Open(*manager);
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(manager->Sensitive);
    TKVNRowLayout& layout = cursor->TableColumns();
    auto* column =
        dynamic_cast<TKVNComputedCursorColumn*>(layout.GetColumn(layout.ColumnCount() - 2));
    ASSERT_NE(column, nullptr);
    if (read_first) {
      EXPECT_EQ(Rows(*cursor), expected);
      EXPECT_TRUE(column->Prepared());
    }
    manager.reset();
    TKVNExprToken* list = tree->Item(kQuerySelectList);
    tree->SetItem(kQuerySelectList, nullptr);
    FreeTree(list);
    EXPECT_EQ(Rows(*cursor), expected);
    EXPECT_TRUE(column->Prepared());
  }
}

// A row's computed values are worked out once for the row and again whenever it changes: a
// move away and back, or an edit through the cursor, which shows in the row it was made in.
// A NULL result reads as NULL every time, and a failing item raises its error at every read;
// over the first rows, through the evaluator, and over later ones, through the prepared form.
TEST_F(ComputedColumnsTest, LiveComputedValuesFollowTheirRowThroughMovesAndEdits) {
  GrantRowChanges(session_,
                  *session_.catalog.FindBaseTable(nullptr, "Kinds", false, true, nullptr));
  auto manager = Manager("SELECT _ID, _S + _ID AS Sum, _ID * 100000000 AS Big FROM Kinds", true);
  std::unique_ptr<TKVNCursor> cursor = Open(*manager);
  ASSERT_NE(cursor, nullptr);
  ASSERT_TRUE(manager->Sensitive);
  TKVNRowLayout& layout = cursor->TableColumns();
  const std::int32_t sum_at = layout.ColumnCount() - 2;
  std::int32_t s_at = -1;
  for (std::int32_t i = 0; i < layout.ColumnCount(); ++i)
    if (layout.GetColumn(i)->Name() == "_S") s_at = i;
  ASSERT_GE(s_at, 0);
  auto* sum = dynamic_cast<TKVNComputedCursorColumn*>(layout.GetColumn(sum_at));
  ASSERT_NE(sum, nullptr);
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  // The computed values as the row holds them, read without reading the row again.
  auto read = [&] {
    std::string text;
    for (std::int32_t at : {sum_at, sum_at + 1}) {
      TKVNValue& value = *row->RowValues().Value(at);
      try {
        text += value.IsNull() ? "NULL" : value.AsString();
      } catch (const EKVNException& e) {
        text += "error " + std::to_string(e.ErrorCode());
      }
      text += "|";
    }
    return text;
  };
  auto expected = [](int id, std::optional<int> s) {
    return (s ? std::to_string(*s + id) : "NULL") + "|" +
           (id < 22 ? std::to_string(id * 100000000) : std::string("error 1011")) + "|";
  };
  auto stored_s = [](int id) -> std::optional<int> {
    if (id % 6 == 0) return std::nullopt;
    return id * 2311 % 32000 - 8000;
  };
  // Row 1 is read before the columns are prepared, and again after a move away and back;
  // row 42 after. Row 42's _S is NULL and its Big fails; both rows' _S is set and then set to
  // NULL through the cursor.
  ASSERT_TRUE(cursor->FirstRow());
  for (int id = 1; id <= kRows; ++id) {
    SCOPED_TRACE(id);
    cursor->GetCurrentRow(*row, false);
    const std::string first = read();
    EXPECT_EQ(first, expected(id, stored_s(id)));
    EXPECT_EQ(read(), first) << "read again";
    if (id == 1 || id == 42) {
      EXPECT_EQ(sum->Prepared(), id == 42);
      cursor->NextRow();
      cursor->GetCurrentRow(*row, false);
      EXPECT_EQ(read(), expected(id + 1, stored_s(id + 1)));
      cursor->PriorRow();
      cursor->GetCurrentRow(*row, false);
      EXPECT_EQ(read(), first) << "moved away and back";
      EXPECT_EQ(sum->Prepared(), id == 42) << "moved away and back";
      // _S set through the cursor, then back to NULL.
      std::string current = first;
      for (const std::optional<int> s : {std::optional<int>(7), std::optional<int>()}) {
        cursor->GetCurrentRow(*row, true);
        EXPECT_EQ(read(), current) << "read for editing";
        TKVNValue& value = *row->RowValues().Value(s_at);
        if (s)
          value.SetAsInteger(*s);
        else
          value.SetIsNull(true);
        row->RowValues().RowValue(s_at)->SetModified(true);
        ASSERT_TRUE(cursor->UpdateRow(*row));
        EXPECT_EQ(read(), expected(id, s)) << "in the row the edit was made in";
        cursor->GetCurrentRow(*row, false);
        current = read();
        EXPECT_EQ(current, expected(id, s));
      }
    }
    cursor->NextRow();
  }
  EXPECT_TRUE(cursor->GetEOF());
}

// A read of a computed value that goes to the evaluator puts the row in the table's context
// and that context in the evaluator for the node alone: after the read, whether it gave a
// value or raised an error, both are back as they were, through the evaluator's first rows
// and the prepared form's later ones alike. A read that runs natively leaves them untouched.
TEST_F(ComputedColumnsTest, ReadsThatGoToTheEvaluatorLeaveTheContextAsTheyFoundIt) {
  auto manager = Manager(
      "SELECT (_ID - 1) AS Less, IF(_T, _V || '!', 'no') AS Loud, _ID * 100000000 AS Big "
      "FROM Kinds",
      true);
  std::unique_ptr<TKVNCursor> cursor = Open(*manager);
  ASSERT_NE(cursor, nullptr);
  ASSERT_TRUE(manager->Sensitive);
  auto* local = dynamic_cast<TKVNLocalCursor*>(cursor.get());
  ASSERT_NE(local, nullptr);
  TKVNEvaluatorContext& table_context = *local->Table().EvaluatorContext();
  TKVNRowLayout& layout = cursor->TableColumns();
  const std::int32_t first = layout.ColumnCount() - 3;
  std::unique_ptr<TKVNCursorRow> row = cursor->CreateRow();
  int errors = 0;
  int id = 0;
  for (bool more = cursor->FirstRow(); more && !cursor->GetEOF(); more = !cursor->GetEOF()) {
    SCOPED_TRACE(++id);
    cursor->GetCurrentRow(*row, false);
    for (std::int32_t at = first; at < first + 3; ++at) {
      SCOPED_TRACE(at - first);
      TKVNEvaluatorContext* const installed = session_.evaluator.Context();
      TKVNValues* const current = table_context.CurrentRow;
      TKVNValue& value = *row->RowValues().Value(at);
      try {
        if (!value.IsNull()) value.AsString();
      } catch (const EKVNException& e) {
        EXPECT_EQ(e.ErrorCode(), 1011);
        ++errors;
      }
      EXPECT_EQ(session_.evaluator.Context(), installed);
      EXPECT_EQ(table_context.CurrentRow, current);
    }
    cursor->NextRow();
  }
  EXPECT_EQ(id, kRows);
  EXPECT_EQ(errors, kRows - 21) << "Big leaves the whole numbers from row 22 on";
  for (std::int32_t at = first; at < first + 3; ++at) {
    auto* column = dynamic_cast<TKVNComputedCursorColumn*>(layout.GetColumn(at));
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->Prepared()) << at - first;
  }
}

// A WHERE condition that no index answers is tested over every row of the table; over a table
// of more rows than go to the evaluator first, even the first rows are tested through the
// prepared form. The rows kept are those the condition holds for, worked out here from how
// the rows were filled: NULLs make neither side of an OR hold, and NOT NULL is NULL.
TEST_F(ComputedColumnsTest, AWholeTableWalkKeepsTheRowsItsConditionHoldsFor) {
  const auto s = [](int i) -> std::optional<int> {
    if (i % 6 == 0) return std::nullopt;
    return i * 2311 % 32000 - 8000;
  };
  const struct {
    const char* condition;
    bool (*holds)(int i, std::optional<int> s);
  } cases[] = {
      {"(NOT _T) OR _V = 'v8'",
       [](int i, std::optional<int>) { return (i % 5 != 0 && i % 2 == 0) || i == 8; }},
      {"_V <> '' AND _X = ''",
       [](int i, std::optional<int>) { return i % 6 >= 2 && i % 6 <= 4 && i % 5 == 2; }},
      {"_S + _ID > 100 OR _F IS NULL",
       [](int i, std::optional<int> s) { return (s && *s + i > 100) || i % 8 == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    std::vector<std::string> expected;
    bool among_the_first = false;
    for (int i = 1; i <= kRows; ++i) {
      if (!c.holds(i, s(i))) continue;
      expected.push_back(std::to_string(i));
      among_the_first = among_the_first || i < TKVNPreparedExpr::kPrepareAfterRows;
    }
    ASSERT_TRUE(among_the_first);
    ExpectRowsBothWays(std::string("SELECT _ID FROM Kinds WHERE ") + c.condition, expected);
  }
}

// A walk over every row whose condition has parts that only the evaluator answers (IN,
// BETWEEN, concatenation) or that fail on some rows (out of range, a bad cast): those parts
// read the row under test, as the condition read as an item over that row alone does. The
// rows kept are those whose item is TRUE; a condition that fails on some row fails the whole
// walk with the error of the first such row.
TEST_F(ComputedColumnsTest, AWalksEvaluatedPartsReadTheRowUnderTest) {
  const std::string kTrue = std::to_string(kTypeBoolean) + ":TRUE";
  const char* const conditions[] = {
      "_S IN (-8000, 1244, 3555) OR _T",
      "_ID + 0 BETWEEN 5 AND 40 AND NOT _T",
      "_V || '!' = 'v1x!' OR _X = 'ab'",
      "NOT (_V || '' <> '') OR _T",
      "IF(_T, _S, _ID) > 10 AND _F IS NOT NULL",
      "_B * _B > 0",              // out of range where _B is 5000000000, from the third row
      "_ID * 100000000 > 0",      // out of range from _ID 22 on
      "CAST(_V AS INTEGER) > 20",  // no number in most texts
  };
  for (const char* condition : conditions) {
    SCOPED_TRACE(condition);
    std::vector<std::string> expected;
    std::string expected_error;
    for (int i = 1; i <= kRows && expected_error.empty(); ++i) {
      const std::string value = ValueAlone(
          std::string("SELECT ") + condition + " FROM Kinds WHERE _ID = " + std::to_string(i), 0);
      if (value.rfind("error", 0) == 0)
        expected_error = value;
      else if (value == kTrue)
        expected.push_back(std::to_string(i));
    }
    const std::string text = std::string("SELECT _ID FROM Kinds WHERE ") + condition;
    if (expected_error.empty()) {
      ASSERT_GT(expected.size(), 1U);
      ExpectRowsBothWays(text, expected);
      continue;
    }
    for (const bool sensitive : {true, false}) {
      std::string got = "no error";
      try {
        Select(text, sensitive);
      } catch (const EKVNException& e) {
        got = "error " + std::to_string(e.ErrorCode());
      }
      EXPECT_EQ(got, expected_error) << (sensitive ? "live" : "generated");
    }
  }
}

TEST_F(SelectTest, CachedResultIsReusedUntilASourceChanges) {
  auto manager = Manager("SELECT _ID FROM Items WHERE _N = 2", false);
  Run first = Execute(*manager);
  EXPECT_TRUE(first.executed);
  EXPECT_EQ(first.rows, (Strings{"2", "5"}));
  first.cursor.reset();
  Run second = Execute(*manager);
  EXPECT_FALSE(second.executed) << "nothing changed";
  EXPECT_EQ(second.rows, (Strings{"2", "5"}));
  second.cursor.reset();
  session_.Insert("Items", {{"_ID", "8"}, {"_N", "2"}});
  Run third = Execute(*manager);
  EXPECT_TRUE(third.executed);
  EXPECT_EQ(third.rows, (Strings{"2", "5", "8"}));
}

TEST_F(SelectTest, RangeLimitsTheRowsAndAPlainResultResumes) {
  auto manager = Manager("SELECT _ID FROM Items RANGE 2 TO 3", false);
  Run run = Execute(*manager);
  EXPECT_EQ(run.rows, (Strings{"2", "3"}));
  EXPECT_EQ(manager->ResultTableManager()->GetRowCount(), 3) << "generation stops at the end";
  run.cursor.reset();
  SetRangeEnd(*manager, "5");
  Run resumed = Execute(*manager);
  EXPECT_TRUE(resumed.executed);
  EXPECT_EQ(resumed.rows, (Strings{"2", "3", "4", "5"}));
  EXPECT_EQ(manager->ResultTableManager()->GetRowCount(), 5);
  resumed.cursor.reset();
  SetRangeEnd(*manager, "2");
  Run smaller = Execute(*manager);
  EXPECT_FALSE(smaller.executed);
  EXPECT_EQ(smaller.rows, (Strings{"2"}));
}

TEST_F(SelectTest, IntoAssignsTheFirstRowAndLeavesNoCursor) {
  auto manager = Manager("SELECT _C, _N FROM Items WHERE _ID = 5", false);
  TKVNExprToken* query = manager->Query();
  auto* targets = new TKVNExprToken();
  targets->Kind = kKindContainer;
  for (std::int32_t type : {kTypeCharacter, kTypeInteger}) {
    auto* variable = new TKVNExprToken();
    variable->Kind = kKindDeclaredVariable;
    variable->DataType = type;
    variable->SubType = type == kTypeCharacter ? kSubTypeVarying : 0;
    variable->Length = type == kTypeCharacter ? 12 : 0;
    targets->AddItem(variable);
  }
  query->SetItem(kQueryInto, targets);
  Run run = Execute(*manager);
  EXPECT_TRUE(manager->HasInto);
  EXPECT_EQ(run.cursor, nullptr) << "the cursor goes once the targets are set";
  EXPECT_EQ(targets->Item(0)->Value->AsString(), "c5");
  EXPECT_EQ(targets->Item(1)->Value->AsInteger(), 2);
  EXPECT_EQ(manager->Rows, 1);
}

TEST_F(SelectTest, ResultTableRefreshRerunsItsIdleQuery) {
  auto manager = Manager("SELECT _C FROM Items WHERE _N = 0", false);
  Execute(*manager).cursor.reset();
  auto* result = static_cast<TKVNQueryResultTableManager*>(manager->ResultTableManager());
  EXPECT_FALSE(result->RefreshIfChanged(true)) << "nothing changed: the cached rows stay";
  result->Unlock(3);
  session_.Insert("Items", {{"_ID", "9"}, {"_N", "0"}, {"_C", "c9"}});
  EXPECT_TRUE(result->RefreshIfChanged(true));
  result->Unlock(3);
  EXPECT_EQ(result->GetRowCount(), 3);
  EXPECT_FALSE(result->RefreshIfChanged(false)) << "without force only a view's query re-runs";
  result->Unlock(3);
}

// While its query is idle a result table's counter is its sources' counters added up as they
// stand: a change of either source made in this session moves it, and the cursor over the rows
// refreshes once; another process's change is not seen until a source reads its files again.
TEST_F(SelectTest, ResultCursorFollowsEverySourceOfAJoin) {
  struct Case {
    const char* table;
    bool other_process;
    bool seen;
  };
  const Case cases[] = {
      {"Items", false, true}, {"Parts", false, true}, {"Items", true, false}, {"Parts", true, false}};
  std::int32_t id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + (c.other_process ? " by another process" : ""));
    auto manager =
        Manager("SELECT Items._ID FROM Items, Parts WHERE Items._ID = Parts._Item", false);
    Run run = Execute(*manager);
    ASSERT_NE(run.cursor, nullptr);
    TKVNTableManager& result = *manager->ResultTableManager();
    const auto sources_sum = [&] {
      return static_cast<std::int32_t>(
          static_cast<std::uint32_t>(session_.Table("Items").GetUpdateCounter()) +
          static_cast<std::uint32_t>(session_.Table("Parts").GetUpdateCounter()));
    };
    const std::int32_t before = result.GetUpdateCounter();
    EXPECT_EQ(before, sources_sum());
    EXPECT_FALSE(run.cursor->Refresh()) << "nothing changed";

    const std::string key = std::to_string(++id);
    const auto change = [&](QuerySession& session) {
      if (std::string(c.table) == "Items")
        session.Insert("Items", {{"_ID", key}, {"_N", "0"}, {"_C", "c" + key}});
      else
        session.Insert("Parts", {{"_ID", key}, {"_Item", "5"}, {"_Name", "pin"}});
    };
    if (c.other_process)
      InAnotherProcess(change);
    else
      change(session_);
    EXPECT_EQ(result.GetUpdateCounter() != before, c.seen);
    EXPECT_EQ(result.GetUpdateCounter(), sources_sum());
    EXPECT_EQ(run.cursor->Refresh(), c.seen);
    EXPECT_FALSE(run.cursor->Refresh()) << "caught up";
    EXPECT_EQ(Rows(*run.cursor), run.rows) << "the rows are the run's until it runs again";
  }
}

// A result table is temporary, with no region in the lock file: its read lock is its held
// bit alone, taken and given back by the lock rules. Its own cursor's reads, one by one or in
// a span, take none: no other session or process reaches its rows.
TEST_F(SelectTest, ResultTableReadLockIsItsHeldBitByTheLockRules) {
  auto manager = Manager("SELECT _C FROM Items WHERE _N = 0", false);
  Run run = Execute(*manager);
  ASSERT_NE(run.cursor, nullptr);
  ASSERT_FALSE(manager->Sensitive);
  auto& result = *static_cast<TKVNQueryResultTableManager*>(manager->ResultTableManager());
  ASSERT_TRUE(result.BaseTable()->Temporary());
  EXPECT_FALSE(result.HoldsLock(kLockRead)) << "every read gave it back";
  EXPECT_TRUE(result.Lock(kLockRead));
  EXPECT_TRUE(result.HoldsLock(kLockRead));
  EXPECT_FALSE(result.Lock(kLockRead)) << "held already";
  result.Unlock(kLockRead);
  EXPECT_FALSE(result.HoldsLock(kLockRead));
  result.Unlock(kLockRead);
  EXPECT_FALSE(result.HoldsLock(kLockRead));

  result.BeginReadSpan();
  EXPECT_EQ(Rows(*run.cursor), run.rows);
  EXPECT_FALSE(result.HoldsLock(kLockRead)) << "the span's reads took none";
  EXPECT_FALSE(result.ReadDeferred()) << "nor put one off";
  result.EndReadSpan();
  EXPECT_FALSE(result.HoldsLock(kLockRead));
  EXPECT_EQ(Rows(*run.cursor), run.rows);
  EXPECT_FALSE(result.HoldsLock(kLockRead));
}

TEST_F(SelectTest, ScalarSubqueryOfTwoRowsFailsTheQuery) {
  auto manager = Manager("SELECT _ID FROM Items WHERE _ID = (SELECT _Item FROM Parts)", false);
  try {
    Execute(*manager);
    ADD_FAILURE() << "no error";
  } catch (const EKVNException& e) {
    EXPECT_EQ(e.ErrorCode(), 1011);
  }
}

TEST_F(SelectTest, AbortThroughProgressEndsTheRunWithTheRowsSoFar) {
  auto manager = Manager("SELECT _ID FROM Items WHERE _N >= 0", false);
  session_.database.StopAt = 2;
  Run run = Execute(*manager, true);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(session_.database.ProgressBrackets, 0) << "the progress bracket is closed";
  EXPECT_LT(run.rows.size(), 6u);
  EXPECT_EQ(manager->ExecutionTime, 1250);
  EXPECT_FALSE(manager->ResultValid);
  run.cursor.reset();
  session_.database.StopAt = -1;
  Run again = Execute(*manager, true);
  EXPECT_TRUE(again.result);
  EXPECT_TRUE(again.executed) << "an aborted result is generated again";
  EXPECT_EQ(again.rows.size(), 6u);
}

}  // namespace
}  // namespace kvn::testing

namespace kvn::testing {
namespace {

// A live cursor whose WHERE condition accepts 8 of 400 rows, stored in the reverse of their
// key order: its moves go from accepted row to accepted row in the order of its index.
class LiveFewRowsTest : public QueryManagerTest {
 protected:
  static constexpr int kRows = 400;

  LiveFewRowsTest() {
    for (int i = kRows; i >= 1; --i)
      session_.Insert("Items", {{"_ID", std::to_string(i)},
                                {"_N", std::to_string(i % 4)},
                                {"_C", i % 50 == 7 ? "few" : "many"}});
  }

  std::unique_ptr<TKVNCursor> Live(const std::string& text) {
    manager_ = std::make_unique<TKVNQueryManager>(session_.evaluator, session_.Query(text));
    manager_->RequestSensitive = true;
    TKVNCursor* cursor = nullptr;
    bool executed = false;
    manager_->Execute(true, "Statement", false, true, cursor, executed, false);
    EXPECT_TRUE(manager_->Sensitive) << text;
    return std::unique_ptr<TKVNCursor>(cursor);
  }

  // The live cursor over the rows coded 'few', with local set to it as the local cursor it is
  // (nil when it is none).
  std::unique_ptr<TKVNCursor> LiveFew(TKVNLocalCursor*& local) {
    std::unique_ptr<TKVNCursor> cursor = Live("SELECT _ID FROM Items WHERE _C = 'few'");
    EXPECT_NE(cursor, nullptr);
    local = dynamic_cast<TKVNLocalCursor*>(cursor.get());
    return cursor;
  }

  // The first column of the current row as a number.
  static int FirstValue(TKVNCursor& cursor) {
    std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
    cursor.GetCurrentRow(*row, false);
    return row->RowValues().Value(cursor.TableColumnOf(cursor.Columns()[0]))->AsInteger();
  }

  // Every row's first value from First on with Next, then from Last back with Prior.
  static std::vector<int> Forward(TKVNCursor& cursor) {
    std::vector<int> values;
    for (cursor.FirstRow(); !cursor.GetEOF(); cursor.NextRow()) values.push_back(FirstValue(cursor));
    return values;
  }
  static std::vector<int> Backward(TKVNCursor& cursor) {
    std::vector<int> values;
    for (cursor.LastRow(); !cursor.GetBOF(); cursor.PriorRow()) values.push_back(FirstValue(cursor));
    return values;
  }

  // Changes of Items by _ID, as another process makes them: the rows were stored from the
  // highest _ID down.
  static std::int32_t RowOf(int id) { return kRows + 1 - id; }
  static void SetCode(QuerySession& session, int id, const char* code) {
    TKVNTableManager& items = session.Table("Items");
    {
      DocumentRow row(items);
      row.Load(RowOf(id)).Set("_C", code);
      row.Update(RowOf(id));
    }
    items.Close(false, true);
  }
  static void Remove(QuerySession& session, int id) {
    TKVNTableManager& items = session.Table("Items");
    {
      DocumentRow row(items);
      row.Load(RowOf(id));
      row.Delete(RowOf(id));
    }
    items.Close(false, true);
  }

  // The cursor's table lets go of every cached block: its next move reads from disk.
  static void DropCaches(TKVNLocalCursor& cursor) {
    cursor.Table().GetRowsManager()->DropCache(false);
    cursor.Table().GetIndexManager()->DropCache(false);
  }

  std::unique_ptr<TKVNQueryManager> manager_;
};

TEST_F(LiveFewRowsTest, MovesCountsAndLocatesOverTheAcceptedRowsInKeyOrder) {
  std::unique_ptr<TKVNCursor> cursor = Live("SELECT _ID FROM Items WHERE _C = 'few'");
  ASSERT_NE(cursor, nullptr);
  const std::vector<int> ids = {7, 57, 107, 157, 207, 257, 307, 357};
  EXPECT_EQ(Forward(*cursor), ids);
  EXPECT_EQ(Backward(*cursor), std::vector<int>(ids.rbegin(), ids.rend()));
  EXPECT_EQ(cursor->GetRowCount(), 8);

  // Next at the end stays on the last row with EOF; Prior at the start on the first with BOF.
  cursor->LastRow();
  cursor->NextRow();
  EXPECT_TRUE(cursor->GetEOF());
  cursor->FirstRow();
  EXPECT_EQ(FirstValue(*cursor), 7);
  cursor->PriorRow();
  EXPECT_TRUE(cursor->GetBOF());

  // Located by _ID: an accepted row is found and becomes current, a hidden one is not.
  auto* local = dynamic_cast<TKVNLocalCursor*>(cursor.get());
  ASSERT_NE(local, nullptr);
  std::unique_ptr<TKVNMappedCursorColumns> columns = cursor->MapColumnNames("_ID");
  struct Case {
    int id;
    bool found;
  } cases[] = {{157, true}, {158, false}, {357, true}, {1, false}, {7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TKVNContainedIndexKeyValues key(&local->Table().IndexLayout(0));
    key.SetAllNull();
    key.At(0).SetAsInteger(c.id);
    EXPECT_EQ(cursor->LocateRow(*columns, key, false, 0), c.found);
    if (c.found) {
      EXPECT_EQ(FirstValue(*cursor), c.id);
      // From the located row the moves go on in key order.
      cursor->NextRow();
      if (c.id == 357)
        EXPECT_TRUE(cursor->GetEOF());
      else
        EXPECT_EQ(FirstValue(*cursor), c.id + 50);
    }
    EXPECT_EQ(cursor->FindKey(key, false, false), c.found);
  }

  // Another session inserts two accepted rows and a hidden one: the live cursor shows the
  // accepted ones in their places.
  InAnotherProcess([](QuerySession& other) {
    other.Insert("Items", {{"_ID", "0"}, {"_N", "1"}, {"_C", "few"}});
    other.Insert("Items", {{"_ID", "1000"}, {"_N", "1"}, {"_C", "few"}});
    other.Insert("Items", {{"_ID", "1001"}, {"_N", "1"}, {"_C", "many"}});
  });
  const std::vector<int> now = {0, 7, 57, 107, 157, 207, 257, 307, 357, 1000};
  EXPECT_EQ(Forward(*cursor), now);
  EXPECT_EQ(Backward(*cursor), std::vector<int>(now.rbegin(), now.rend()));
  EXPECT_EQ(cursor->GetRowCount(), 10);
}

// Another process's insert, update or delete between two moves shows at the next move,
// whether the cursor's blocks are still cached or must come from disk.
TEST_F(LiveFewRowsTest, AnotherProcessesChangeBetweenTwoMovesShowsAtTheNextMove) {
  TKVNLocalCursor* local = nullptr;
  std::unique_ptr<TKVNCursor> cursor = LiveFew(local);
  ASSERT_NE(local, nullptr);
  struct Step {
    const char* what;
    std::function<void(QuerySession&)> change;
    bool from_disk;  // the cursor's cached blocks let go before the next move
    std::vector<int> ids;
  };
  const Step steps[] = {
      {"insert, cached",
       [](QuerySession& other) {
         other.Insert("Items", {{"_ID", "0"}, {"_N", "1"}, {"_C", "few"}});
       },
       false, {0, 7, 57, 107, 157, 207, 257, 307, 357}},
      {"update away, from disk", [](QuerySession& other) { SetCode(other, 57, "many"); }, true,
       {0, 7, 107, 157, 207, 257, 307, 357}},
      {"delete, from disk", [](QuerySession& other) { Remove(other, 107); }, true,
       {0, 7, 157, 207, 257, 307, 357}},
      {"update into the filter, cached", [](QuerySession& other) { SetCode(other, 8, "few"); },
       false, {0, 7, 8, 157, 207, 257, 307, 357}},
      {"delete, cached", [](QuerySession& other) { Remove(other, 357); }, false,
       {0, 7, 8, 157, 207, 257, 307}},
      {"insert, from disk",
       [](QuerySession& other) {
         other.Insert("Items", {{"_ID", "1000"}, {"_N", "1"}, {"_C", "few"}});
       },
       true, {0, 7, 8, 157, 207, 257, 307, 1000}},
  };
  EXPECT_EQ(Forward(*cursor), (std::vector<int>{7, 57, 107, 157, 207, 257, 307, 357}));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    InAnotherProcess(step.change);
    if (step.from_disk) DropCaches(*local);
    EXPECT_EQ(Forward(*cursor), step.ids);
    EXPECT_EQ(cursor->GetRowCount(), static_cast<std::int32_t>(step.ids.size()));
  }
}

// A read bracket whose files are unchanged holds no read lock, so another process can change
// the table inside it. A move in the bracket whose block must come from disk then takes the
// lock, finds the change, starts over on the changed table and lands where that puts it; the
// bracket's end gives the lock back.
TEST_F(LiveFewRowsTest, AMoveThatNeedsABlockAfterAChangeMeanwhileStartsOverAndLandsRight) {
  TKVNLocalCursor* local = nullptr;
  std::unique_ptr<TKVNCursor> cursor = LiveFew(local);
  ASSERT_NE(local, nullptr);
  TKVNTableManager& items = local->Table();
  cursor->FirstRow();
  for (int i = 0; i < 3; ++i) cursor->NextRow();
  ASSERT_EQ(FirstValue(*cursor), 157);
  const std::uint8_t held = items.BaseTable()->LockHeld();
  {
    TKVNLocalCursor::ReadScope read(*local);
    ASSERT_TRUE(items.ReadDeferred());
    ASSERT_FALSE(items.HoldsLock(kLockRead));
    ASSERT_FALSE(ReadRegionHeld(folder_.Path(), *items.BaseTable()));
    InAnotherProcess([](QuerySession& other) {
      Remove(other, 207);
      SetCode(other, 160, "few");
    });
    DropCaches(*local);
    cursor->NextRow();
    EXPECT_EQ(FirstValue(*cursor), 160);
    cursor->NextRow();
    EXPECT_EQ(FirstValue(*cursor), 257);
  }
  EXPECT_FALSE(items.ReadDeferred());
  EXPECT_EQ(held, items.BaseTable()->LockHeld());
  EXPECT_FALSE(ReadRegionHeld(folder_.Path(), *items.BaseTable()));
  EXPECT_EQ(Forward(*cursor), (std::vector<int>{7, 57, 107, 157, 160, 257, 307, 357}));
}

// Brackets nest: an inner one, and every move made inside, leaves the outer bracket's put-off
// read as it is, and only the outer one's end gives it back. A bracket left by an exception
// gives it back too, so that the next bracket takes the read afresh.
TEST_F(LiveFewRowsTest, NestedReadBracketsReleaseTheReadOnceAtTheOutermostEnd) {
  TKVNLocalCursor* local = nullptr;
  std::unique_ptr<TKVNCursor> cursor = LiveFew(local);
  ASSERT_NE(local, nullptr);
  TKVNTableManager& items = local->Table();
  cursor->FirstRow();
  const std::uint8_t held = items.BaseTable()->LockHeld();
  {
    TKVNLocalCursor::ReadScope outer(*local);
    ASSERT_TRUE(items.ReadDeferred());
    {
      TKVNLocalCursor::ReadScope inner(*local);
      TKVNLocalCursor::ReadScope innermost(*local);
      cursor->NextRow();
      EXPECT_EQ(FirstValue(*cursor), 57);
    }
    EXPECT_TRUE(items.ReadDeferred());
    cursor->NextRow();
    EXPECT_TRUE(items.ReadDeferred());
    EXPECT_EQ(FirstValue(*cursor), 107);
  }
  EXPECT_FALSE(items.ReadDeferred());
  EXPECT_EQ(held, items.BaseTable()->LockHeld());
  EXPECT_THROW(
      {
        TKVNLocalCursor::ReadScope failing(*local);
        TKVNLocalCursor::ReadScope nested(*local);
        throw std::runtime_error("inside the bracket");
      },
      std::runtime_error);
  EXPECT_FALSE(items.ReadDeferred());
  EXPECT_EQ(held, items.BaseTable()->LockHeld());
  {
    TKVNLocalCursor::ReadScope again(*local);
    EXPECT_TRUE(items.ReadDeferred());
  }
  EXPECT_FALSE(items.ReadDeferred());
  EXPECT_FALSE(ReadRegionHeld(folder_.Path(), *items.BaseTable()));
  EXPECT_EQ(Forward(*cursor), (std::vector<int>{7, 57, 107, 157, 207, 257, 307, 357}));
}

// A filter evaluated inside a read bracket whose files are unchanged is served by the cached
// blocks: it takes no read lock, and the bracket's read stays put off.
TEST_F(LiveFewRowsTest, AFilterServedByCachedBlocksInsideADeferredReadTakesNoLock) {
  TKVNLocalCursor* local = nullptr;
  std::unique_ptr<TKVNCursor> cursor = LiveFew(local);
  ASSERT_NE(local, nullptr);
  TKVNTableManager& items = local->Table();
  // The first filter's estimates and evaluation read the index pages; the next filter, the
  // same condition, finds them cached.
  const std::string condition = "_N = 1 AND _ID > 100";
  const std::int32_t first = cursor->CreateFilter(condition, false, true, false);
  cursor->ActivateFilter(first);
  cursor->DropFilter(first);
  const std::uint8_t held = items.BaseTable()->LockHeld();
  {
    TKVNLocalCursor::ReadScope read(*local);
    ASSERT_TRUE(items.ReadDeferred());
    cursor->ActivateFilter(cursor->CreateFilter(condition, false, true, false));
    EXPECT_TRUE(items.ReadDeferred());
    EXPECT_FALSE(items.HoldsLock(kLockRead));
    EXPECT_FALSE(ReadRegionHeld(folder_.Path(), *items.BaseTable()));
    EXPECT_EQ(cursor->GetRowCount(), 3);
  }
  EXPECT_EQ(held, items.BaseTable()->LockHeld());
  EXPECT_EQ(Forward(*cursor), (std::vector<int>{157, 257, 357}));
}

// Another process changes the table inside a read bracket that put its lock off, and the next
// filter evaluated in it needs blocks from disk: the read takes the lock there and finds the
// change. The cursor's filters, the query's evaluated before the change and the new one
// after it, then all show the changed table (rows updated into and out of the query's
// condition, a row deleted, a row added past the old end), never a mix of the two, as the
// activation leaves them: before any move of the cursor catches up with the table.
TEST_F(LiveFewRowsTest, AFilterThatMeetsAChangeInsideADeferredReadShowsTheChangedTableWhole) {
  TKVNLocalCursor* local = nullptr;
  std::unique_ptr<TKVNCursor> cursor = LiveFew(local);
  ASSERT_NE(local, nullptr);
  TKVNTableManager& items = local->Table();
  const std::uint8_t held = items.BaseTable()->LockHeld();
  {
    TKVNLocalCursor::ReadScope read(*local);
    ASSERT_TRUE(items.ReadDeferred());
    // The insert goes first, so that it takes a new row rather than the deleted one.
    InAnotherProcess([](QuerySession& other) {
      other.Insert("Items", {{"_ID", "1001"}, {"_N", "1"}, {"_C", "few"}});
      SetCode(other, 57, "many");
      SetCode(other, 9, "few");
      Remove(other, 157);
    });
    DropCaches(*local);
    const std::int32_t filter = cursor->CreateFilter("_N = 1", false, false, false);
    TKVNCursorFilters& filters = local->Filters();
    filters.Activate(filters.Top().UserFilters, filter);
    EXPECT_FALSE(items.ReadDeferred());
    EXPECT_EQ(filters.FilteredRowCount(), 4);
    std::vector<int> rows;
    for (std::int32_t n = 0; filters.Bitmap().FindNext(n);) rows.push_back(n);
    EXPECT_EQ(rows, (std::vector<int>{RowOf(357), RowOf(257), RowOf(9), kRows + 1}));
  }
  EXPECT_EQ(held, items.BaseTable()->LockHeld());
  EXPECT_FALSE(ReadRegionHeld(folder_.Path(), *items.BaseTable()));
  EXPECT_EQ(Forward(*cursor), (std::vector<int>{9, 257, 357, 1001}));
}

// A statement begun after another process's commit sees it, though every block it reads is
// still cached from before: the header check at the start of its read finds the change.
TEST_F(LiveFewRowsTest, AStatementAfterAnotherProcessesCommitSeesItWithItsBlocksCached) {
  const std::string text = "SELECT _ID FROM Items WHERE _C = 'few' AND _N = 1";
  std::unique_ptr<TKVNCursor> before = Live(text);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(Forward(*before), (std::vector<int>{57, 157, 257, 357}));
  before.reset();
  InAnotherProcess([](QuerySession& other) {
    SetCode(other, 57, "many");
    SetCode(other, 9, "few");
  });
  std::unique_ptr<TKVNCursor> after = Live(text);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetRowCount(), 4);
  EXPECT_EQ(Forward(*after), (std::vector<int>{9, 157, 257, 357}));
}

// A move that fails on a block from disk gives back the read lock it took for that block.
TEST_F(LiveFewRowsTest, AMoveThatFailsOnABlockFromDiskGivesTheReadLockBack) {
  TKVNLocalCursor* local = nullptr;
  std::unique_ptr<TKVNCursor> cursor = LiveFew(local);
  ASSERT_NE(local, nullptr);
  TKVNTableManager& items = local->Table();
  EXPECT_EQ(Forward(*cursor).size(), 8u);
  const std::uint8_t held = items.BaseTable()->LockHeld();
  // The rows file cut back to its header, which reads as before: every row from disk fails.
  DropCaches(*local);
  TKVNRowsetManager& rows = *items.GetRowsManager();
  ASSERT_EQ(0, ::truncate(rows.GetFileName().c_str(), rows.GetDataStart()));
  EXPECT_THROW(cursor->LastRow(), EKVNException);
  EXPECT_FALSE(items.ReadDeferred());
  EXPECT_EQ(held, items.BaseTable()->LockHeld());
  EXPECT_FALSE(ReadRegionHeld(folder_.Path(), *items.BaseTable()));
}

TEST_F(LiveFewRowsTest, FollowsAnIndexWithEqualKeysAndRowsInAnotherOrder) {
  std::unique_ptr<TKVNCursor> cursor = Live("SELECT _ID, _N FROM Items WHERE _C = 'few' ORDER BY _N");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(manager_->SensitiveIndex, 1);
  // By _N, equal _N by row number: the rows were stored from the highest _ID down.
  std::vector<std::pair<int, int>> order;  // (_N, row number)
  for (int id = 7; id <= kRows; id += 50) order.emplace_back(id % 4, kRows + 1 - id);
  std::sort(order.begin(), order.end());
  std::vector<int> ids;
  for (const auto& [n, row] : order) ids.push_back(kRows + 1 - row);
  EXPECT_EQ(Forward(*cursor), ids);
  EXPECT_EQ(Backward(*cursor), std::vector<int>(ids.rbegin(), ids.rend()));
  EXPECT_EQ(cursor->GetRowCount(), 8);
}

}  // namespace
}  // namespace kvn::testing

