// The query executor over tables on disk: re-generation classes, which queries get a live
// cursor and which a result table, the result table's making and release, the reuse of a
// cached result until a source table changes (also in another process), RANGE resumption, the
// scalar subquery check, and SELECTs run end to end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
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
      {"SELECT _N + 1 FROM Items", false, 0, false, false, false, false, false},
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
  // The sources' cursors keep their database until their statement goes.
  session_.statements.clear();
  EXPECT_EQ(session_.database.Uses, 0) << "every result and source released its database";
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
  EXPECT_EQ(session_.database.Uses, 1) << "only the source's cursor holds it now";
  session_.statements.clear();
  EXPECT_EQ(session_.database.Uses, 0);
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
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    try {
      QuerySession other(files_, folder_.Path());
      other.Insert("Parts", {{"_ID", "1"}, {"_Item", "2"}, {"_Name", "bolt"}});
      status = 0;
    } catch (...) {
    }
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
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
  TKVNExprToken* range = nullptr;
  for (std::int32_t i = kQueryFirstMarker; i < manager->Query()->ItemCount(); ++i)
    if (manager->Query()->Item(i)->Code == kClauseRange) range = manager->Query()->Item(i);
  ASSERT_NE(range, nullptr);
  auto set_end = [&](const char* end) {
    range->Item(1)->Text = end;
    range->Item(1)->Value.reset();
  };
  set_end("20");
  EXPECT_TRUE(manager->PrepareResult(false));
  EXPECT_TRUE(manager->Resume);
  EXPECT_FALSE(manager->PlanCurrent);
  EXPECT_TRUE(manager->ResultValid) << "a resumed result keeps its rows";
  manager->Resume = false;
  manager->LastRangeEnd = 20;
  set_end("5");
  EXPECT_FALSE(manager->PrepareResult(false)) << "a smaller end reuses the result";
  EXPECT_EQ(manager->RangeEnd, 5);
}

TEST_F(CachedResultTest, OrderedResultIsReusedWhateverTheRange) {
  SeedItems(3);
  auto manager = Generated("SELECT _C FROM Items ORDER BY _C RANGE 1 TO 2");
  for (std::int32_t i = kQueryFirstMarker; i < manager->Query()->ItemCount(); ++i)
    if (manager->Query()->Item(i)->Code == kClauseRange) {
      manager->Query()->Item(i)->Item(1)->Text = "50";
      manager->Query()->Item(i)->Item(1)->Value.reset();
    }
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
