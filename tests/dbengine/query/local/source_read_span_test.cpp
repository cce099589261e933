// A generated result whose every read goes to one table reads it under one read lock: taken by
// the first read, kept through the rows (so that a row costs no lock of its own), given back at
// the end and on every other way out (a stop through the progress, an error); a lock held before
// the span began stays its holder's. While the table's cached blocks are the table on disk the
// lock is put off, and a run over those blocks takes none; a change another process commits
// meanwhile shows in the answer whole or not at all. A join or a sub-query puts off the locks of
// every table it reads together: the first block that must come from disk takes them all, in
// table order, and they are kept to the end of the run; a writer of those tables waits for that
// end, and a row that another process adds after a run shows in the next run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/os_file.h"
#include "dbengine/query/local/filter_scans.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace kvn::testing {
namespace {

constexpr int kSpanItems = 40;

class SourceReadSpanTest : public TableManagerTest {
 protected:
  SourceReadSpanTest() : session_(files_, folder_.Path()) {
    for (int id = 1; id <= kSpanItems; ++id)
      session_.Insert("Items", {{"_ID", std::to_string(id)},
                                {"_N", std::to_string(id % 7)},
                                {"_C", "c" + std::to_string(id)}});
    for (int id = 1; id <= 5; ++id)
      session_.Insert("Parts",
                      {{"_ID", std::to_string(id)}, {"_Item", std::to_string(id)}, {"_Name", "p"}});
  }

  TKVNTableManager& Items() { return session_.Table("Items"); }
  TKVNTableManager& Parts() { return session_.Table("Parts"); }

  // Items and Parts in the order commits lock them.
  std::vector<TKVNTableManager*> TablesInLockOrder() {
    std::vector<TKVNTableManager*> tables = {&Items(), &Parts()};
    if (tables[1]->BaseTable()->TableNumber() < tables[0]->BaseTable()->TableNumber())
      std::swap(tables[0], tables[1]);
    return tables;
  }

  // The cache lets the table's rows and index pages go, as it does for other blocks.
  static void EvictBlocks(TKVNTableManager& table) {
    table.GetRowsManager()->DropCache(false);
    table.GetIndexManager()->DropCache(false);
  }

  // One run with progress, as a prepared statement runs it, noting at each progress call
  // whether the session holds the read lock on Items. Completed is what Execute must answer.
  std::vector<std::string> RunNotingLock(TKVNQueryManager& manager, bool completed = true) {
    TKVNTableManager& items = Items();
    held_.clear();
    session_.database.OnProgress = [&] {
      held_.push_back(items.HoldsLock(kLockRead));
      if (DuringRun) DuringRun();
    };
    TKVNCursor* cursor = nullptr;
    bool executed = false;
    std::vector<std::string> rows;
    try {
      EXPECT_EQ(manager.Execute(true, "Statement", false, true, cursor, executed, true),
                completed);
    } catch (...) {
      session_.database.OnProgress = nullptr;
      throw;
    }
    session_.database.OnProgress = nullptr;
    std::unique_ptr<TKVNCursor> owned(cursor);
    EXPECT_FALSE(manager.Sensitive) << "the rows must be generated";
    if (owned != nullptr) rows = Rows(*owned);
    return rows;
  }

  std::vector<std::string> RunNotingLock(const std::string& text, bool completed = true) {
    TKVNQueryManager manager(session_.evaluator, session_.Query(text));
    return RunNotingLock(manager, completed);
  }

  // Nothing holds the read lock on Items: taking it takes it afresh.
  bool ReadLockFree() {
    TKVNTableManager& items = Items();
    if (items.HoldsLock(kLockRead)) return false;
    const bool taken = items.Lock(kLockRead);
    items.Unlock(kLockRead);
    return taken;
  }

  std::int64_t HeldCount() const { return std::count(held_.begin(), held_.end(), true); }

  // The rows of one run with change (another process's commit, giving its exit code) made at
  // its third progress call; checks that the change came during the run, that the writer met
  // no lock of the run and that none is left.
  std::vector<std::string> RunAcrossChange(TKVNQueryManager& manager,
                                           const std::function<int()>& change) {
    std::int32_t calls = 0;
    int code = -1;
    DuringRun = [&] {
      if (++calls == 3) code = change();
    };
    const std::vector<std::string> during = RunNotingLock(manager);
    DuringRun = nullptr;
    EXPECT_GE(calls, 3) << "the change came during the run";
    EXPECT_EQ(code, 0) << "the writer met no lock of the run";
    EXPECT_TRUE(ReadLockFree());
    return during;
  }

  // The change committed by another process on the folder; the exit code of that process.
  int CommitElsewhere(const std::function<void(QuerySession&)>& change) {
    const std::string folder = folder_.Path();
    return RunInChild([&] {
      TKVNEnvironment environment;
      TKVNOSFileManager files(&environment);
      QuerySession other(files, folder);
      change(other);
      return 0;
    });
  }

  QuerySession session_;
  std::vector<bool> held_;  // per progress call of the last run
  // Called at each progress call of RunNotingLock, after the lock is noted.
  std::function<void()> DuringRun;
};

// Row n of the table in the other session changed by the edit (nil: deleted).
void ChangeRow(QuerySession& other, const std::string& name, std::int32_t n,
               const std::function<void(DocumentRow&)>& edit) {
  TKVNTableManager& table = other.Table(name);
  {
    DocumentRow row(table);
    row.Load(n);
    if (edit) {
      edit(row);
      row.Update(n);
    } else {
      row.Delete(n);
    }
  }
  table.Close(false, true);
}

void ChangeItem(QuerySession& other, std::int32_t n,
                const std::function<void(DocumentRow&)>& edit) {
  ChangeRow(other, "Items", n, edit);
}

TEST_F(SourceReadSpanTest, OneTableIsReadUnderOneLockThatGoesWithTheEndOfTheRun) {
  const std::vector<std::string> rows =
      RunNotingLock("SELECT _ID, _N + 1 AS M, IF(_N = 0, 'z', _C) AS T FROM Items");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSpanItems));
  EXPECT_EQ(rows.front(), "1|2|c1");
  EXPECT_EQ(rows[6], "7|1|z");
  // Every combination after the first is reached under the lock the first read took.
  EXPECT_GE(HeldCount(), kSpanItems - 1);
  const auto first_held = std::find(held_.begin(), held_.end(), true);
  EXPECT_TRUE(std::all_of(first_held, held_.end(), [](bool held) { return held; }))
      << "once taken, the lock stays until the rows are generated";
  EXPECT_TRUE(ReadLockFree());
}

TEST_F(SourceReadSpanTest, ARunOverTheCachedBlocksOfItsTableTakesNoLock) {
  // Kept open, the table keeps its blocks between the runs.
  Items();
  const std::string text = "SELECT _ID, _N + 1 AS M FROM Items WHERE _C <> 'c3'";
  const std::vector<std::string> first = RunNotingLock(text);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kSpanItems - 1));
  const std::vector<std::string> again = RunNotingLock(text);
  EXPECT_EQ(again, first);
  ASSERT_GE(held_.size(), static_cast<std::size_t>(kSpanItems - 1));
  EXPECT_EQ(HeldCount(), 0) << "the cached blocks served every row";
  EXPECT_TRUE(ReadLockFree());
}

// Another process commits a change of Items after the run's third combination. While the
// blocks stay cached the run reads the table as it was; when the blocks must come from disk
// after the change (the cache let them go), the read that takes the lock finds the change and
// the run reads the table as it is, from the first row. Never a mix of the two, and a run
// begun after the change sees it.
TEST_F(SourceReadSpanTest, AChangeCommittedDuringARunShowsWholeOrNotAtAll) {
  Items();
  // Each change moves the answer of every query; round counts the changes of its kind.
  struct Change {
    const char* what;
    std::function<void(QuerySession&, std::int32_t round)> commit;
  };
  const std::vector<Change> changes = {
      {"insert",
       [](QuerySession& other, std::int32_t round) {
         other.Insert("Items", {{"_ID", std::to_string(100 + round)},
                                {"_N", "3"},
                                {"_C", "n" + std::to_string(round)}});
       }},
      {"update of rows before and after the point reached",
       [](QuerySession& other, std::int32_t round) {
         const std::string text = (round < 10 ? "u0" : "u") + std::to_string(round);
         for (std::int32_t n : {2, 3, 31})
           ChangeItem(other, n, [&](DocumentRow& row) { row.Set("_C", text); });
       }},
      {"delete",
       [](QuerySession& other, std::int32_t round) {
         const std::int32_t rows[] = {12, 13, 10, 17, 15, 16, 18, 19, 20, 22, 23, 25};
         ChangeItem(other, rows[round], nullptr);
       }},
      {"update that moves index entries",
       [](QuerySession& other, std::int32_t) {
         // _N of row 4 goes between 4 and 3, of row 38 between 3 and 5.
         ChangeItem(other, 4, [](DocumentRow& row) {
           row.Set("_N", row.Get("_N") == std::optional<std::string>("3") ? "4" : "3");
         });
         ChangeItem(other, 38, [](DocumentRow& row) {
           row.Set("_N", row.Get("_N") == std::optional<std::string>("3") ? "5" : "3");
         });
       }},
  };
  const std::vector<std::string> queries = {
      "SELECT _ID, _N, _C FROM Items",
      "SELECT _ID, _C FROM Items WHERE _N = 3",
      "SELECT DISTINCT _N, _C FROM Items WHERE _ID > 1",
      "SELECT _N, COUNT(*) AS K, MAX(_C) AS M FROM Items GROUP BY _N",
      "SELECT COUNT(*) AS K, SUM(_ID) AS S, SUM(_N) AS T, MAX(_C) AS M FROM Items "
      "WHERE _ID <> 7",
      "SELECT _ID, _C, (SELECT COUNT(*) FROM Items J WHERE J._N = Items._N) AS K FROM Items",
  };
  std::int32_t round = 0;
  for (const std::string& text : queries) {
    for (const bool evicted : {false, true}) {
      for (const Change& change : changes) {
        SCOPED_TRACE(text + " / " + change.what + (evicted ? " / blocks from disk" : ""));
        const std::vector<std::string> before = RunNotingLock(text);
        TKVNQueryManager manager(session_.evaluator, session_.Query(text));
        const std::vector<std::string> during = RunAcrossChange(manager, [&] {
          const int code =
              CommitElsewhere([&](QuerySession& other) { change.commit(other, round); });
          // The cache lets the table's rows go, as it does for other blocks.
          if (evicted) Items().GetRowsManager()->DropCache(false);
          return code;
        });
        const std::vector<std::string> after = RunNotingLock(text);
        ASSERT_NE(after, before) << "the change shows in the answer";
        EXPECT_EQ(during, evicted ? after : before);
        // Run again, the statement reads the table as it is now.
        EXPECT_EQ(RunNotingLock(manager), after);
      }
      ++round;
    }
  }
}

// Rows read partly before and partly after the change can fail where neither table would:
// the sum over the old first row and the new last one does not fit in a BIGINT. The run is done over on the
// table as it is instead of failing.
TEST_F(SourceReadSpanTest, AFailureOfRowsReadAcrossAChangeIsNotTheAnswer) {
  Items();
  const auto set_n = [&](std::int32_t first, std::int32_t last) {
    return CommitElsewhere([&](QuerySession& other) {
      ChangeItem(other, 2, [&](DocumentRow& row) { row.Set("_N", std::to_string(first)); });
      ChangeItem(other, 39, [&](DocumentRow& row) { row.Set("_N", std::to_string(last)); });
    });
  };
  const std::string text = "SELECT SUM(_N * 4000000000) AS S FROM Items";
  ASSERT_EQ(set_n(2000000000, 0), 0);
  ASSERT_EQ(RunNotingLock(text), std::vector<std::string>{"8000000456000000000"});
  std::int32_t calls = 0;
  int code = -1;
  DuringRun = [&] {
    if (++calls != 3) return;
    code = set_n(0, 2000000002);
    Items().GetRowsManager()->DropCache(false);
  };
  TKVNQueryManager manager(session_.evaluator, session_.Query(text));
  std::vector<std::string> during;
  EXPECT_NO_THROW(during = RunNotingLock(manager));
  DuringRun = nullptr;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(during, std::vector<std::string>{"8000000464000000000"});
  EXPECT_TRUE(ReadLockFree());
}

TEST_F(SourceReadSpanTest, TheLockGoesWhenTheProgressStopsTheRun) {
  session_.database.StopAt = 5;
  RunNotingLock("SELECT _ID, _N * 2 AS M FROM Items", false);
  EXPECT_GT(HeldCount(), 0);
  EXPECT_TRUE(ReadLockFree());
}

TEST_F(SourceReadSpanTest, TheLockGoesWhenARowFailsHalfway) {
  // The first rows convert; the one with _ID 20 does not.
  EXPECT_THROW(RunNotingLock("SELECT _ID, CAST(IF(_ID < 20, '1', _C) AS INTEGER) AS V FROM Items"),
               EKVNException);
  EXPECT_GT(HeldCount(), 0) << "the failure came while the lock was held";
  EXPECT_TRUE(ReadLockFree());
}

TEST_F(SourceReadSpanTest, ASpanKeepsTheLockOfItsFirstReadAndGivesBackOnlyThat) {
  TKVNTableManager& items = Items();
  // Nothing read: nothing taken.
  items.BeginReadSpan();
  EXPECT_FALSE(items.HoldsLock(kLockRead));
  items.EndReadSpan();
  EXPECT_TRUE(ReadLockFree());
  // The first read takes the lock; the reads after it and an inner span keep it.
  items.BeginReadSpan();
  { TKVNTableRead first(items); }
  EXPECT_TRUE(items.HoldsLock(kLockRead));
  items.BeginReadSpan();
  { TKVNTableRead inner(items); }
  items.EndReadSpan();
  EXPECT_TRUE(items.HoldsLock(kLockRead)) << "only the outermost end gives the lock back";
  items.EndReadSpan();
  EXPECT_TRUE(ReadLockFree());
  // A lock held before the span began is its holder's to give back.
  ASSERT_TRUE(items.Lock(kLockRead));
  items.BeginReadSpan();
  { TKVNTableRead read(items); }
  items.EndReadSpan();
  EXPECT_TRUE(items.HoldsLock(kLockRead));
  items.Unlock(kLockRead);
  EXPECT_TRUE(ReadLockFree());
}

TEST_F(SourceReadSpanTest, EveryTableOfAJoinOrSubQueryIsHeldFromTheFirstReadFromDisk) {
  TKVNTableManager& parts = session_.Table("Parts");
  session_.AddView("FirstItems", "SELECT _ID, _N FROM Items WHERE _ID <= 10");
  struct Case {
    std::string text;
    std::size_t rows;
    std::int32_t stop_at;  // -1: run to the end
    bool fails;
  };
  const std::vector<Case> cases = {
      {"SELECT I._ID, P._ID + 0 AS PID FROM Items I JOIN Parts P ON P._Item = I._ID", 5, -1, false},
      {"SELECT _ID, (SELECT COUNT(*) FROM Parts) AS K FROM Items", kSpanItems, -1, false},
      {"SELECT _ID, (SELECT MAX(P._ID) FROM Parts P WHERE P._Item = Items._ID) AS K FROM Items",
       kSpanItems, -1, false},
      {"SELECT F._ID, (SELECT COUNT(*) FROM Parts P WHERE P._Item = F._ID) AS K FROM FirstItems F",
       10, -1, false},
      {"SELECT _ID, (SELECT COUNT(*) FROM Parts) AS K FROM Items", 0, 5, false},
      {"SELECT I._ID, CAST(IF(I._ID < 4, '1', P._Name) AS INTEGER) AS V FROM Items I "
       "JOIN Parts P ON P._Item = I._ID",
       0, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<bool> parts_held;
    session_.database.StopAt = c.stop_at;
    TKVNQueryManager manager(session_.evaluator, session_.Query(c.text));
    TKVNTableManager& items = Items();
    session_.database.OnProgress = [&] {
      held_.push_back(items.HoldsLock(kLockRead));
      parts_held.push_back(parts.HoldsLock(kLockRead));
      // The next row must come from disk.
      if (held_.size() == 1) {
        EvictBlocks(items);
        EvictBlocks(parts);
      }
    };
    held_.clear();
    TKVNCursor* cursor = nullptr;
    bool executed = false;
    bool completed = false;
    bool failed = false;
    try {
      completed = manager.Execute(true, "Statement", false, true, cursor, executed, true);
    } catch (const EKVNException&) {
      failed = true;
    }
    session_.database.OnProgress = nullptr;
    session_.database.StopAt = -1;
    std::unique_ptr<TKVNCursor> owned(cursor);
    EXPECT_EQ(failed, c.fails);
    EXPECT_EQ(completed, !c.fails && c.stop_at < 0);
    if (completed) {
      ASSERT_NE(owned, nullptr);
      EXPECT_EQ(Rows(*owned).size(), c.rows);
    }
    ASSERT_GE(held_.size(), 2u);
    // The first read from disk, at the latest the one after the first row, took both locks,
    // which stay to the end.
    EXPECT_EQ(parts_held, held_);
    EXPECT_TRUE(std::all_of(held_.begin() + 1, held_.end(), [](bool held) { return held; }));
    owned.reset();
    EXPECT_TRUE(ReadLockFree());
    EXPECT_FALSE(parts.HoldsLock(kLockRead));
    ASSERT_TRUE(parts.Lock(kLockRead)) << "the lock on the second table is given back too";
    parts.Unlock(kLockRead);
  }
}

TEST_F(SourceReadSpanTest, AWriterOfBothTablesWaitsForTheJoinAndTheNextRunSeesItsRows) {
  const std::string text =
      "SELECT I._ID, P._ID + 0 AS PID FROM Items I JOIN Parts P ON P._Item = I._ID";
  TKVNQueryManager manager(session_.evaluator, session_.Query(text));
  const std::string folder = folder_.Path();
  std::unique_ptr<ChildProcess> writer;
  bool started = false;
  TKVNTableManager& items = Items();
  std::int32_t calls = 0;
  session_.database.OnProgress = [&] {
    // The cached blocks serve the first row; the one after it must come from disk.
    if (++calls == 1) {
      EvictBlocks(items);
      EvictBlocks(Parts());
      return;
    }
    if (started) return;
    started = true;
    ASSERT_TRUE(items.HoldsLock(kLockRead));
    ASSERT_TRUE(Parts().HoldsLock(kLockRead));
    // The writer locks the tables in table order, as a commit does, and must wait for the run
    // instead of meeting it half way.
    writer = std::make_unique<ChildProcess>([&](ChildProcess&) {
      TKVNEnvironment environment;
      TKVNOSFileManager files(&environment);
      QuerySession other(files, folder);
      other.Insert("Items", {{"_ID", "41"}, {"_N", "3"}, {"_C", "other"}});
      other.Insert("Parts", {{"_ID", "6"}, {"_Item", "41"}, {"_Name", "q"}});
      return 0;
    });
    // Gives the writer time to meet the held locks.
    usleep(50000);
  };
  TKVNCursor* cursor = nullptr;
  bool executed = false;
  const bool completed = manager.Execute(true, "Statement", false, true, cursor, executed, true);
  session_.database.OnProgress = nullptr;
  std::unique_ptr<TKVNCursor> owned(cursor);
  ASSERT_TRUE(completed);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(Rows(*owned).size(), 5u) << "the rows read under the locks are those before the write";
  owned.reset();
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->Wait(), 0) << "the writer got its locks after the run";
  TKVNQueryManager again(session_.evaluator, session_.Query(text));
  const std::vector<std::string> rows = RunNotingLock(again);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "41|6"), rows.end());
}

TEST_F(SourceReadSpanTest, AWriterHoldingTheFirstTableWhileItLocksTheNextCannotBlockTheJoin) {
  // The tables in the order commits lock them.
  TKVNTableManager* first = &Items();
  TKVNTableManager* second = &session_.Table("Parts");
  if (second->BaseTable()->TableNumber() < first->BaseTable()->TableNumber())
    std::swap(first, second);
  const std::string first_name = first->BaseTable()->GetName();
  const std::string second_name = second->BaseTable()->GetName();
  const std::string folder = folder_.Path();
  ChildProcess writer([&](ChildProcess& self) {
    TKVNEnvironment environment;
    TKVNOSFileManager files(&environment);
    QuerySession other(files, folder);
    TKVNTableManager& a = other.Table(first_name);
    TKVNTableManager& b = other.Table(second_name);
    a.Lock(kLockTransaction);
    a.Lock(kLockWrite);
    self.Send('w');
    // The join starts meanwhile and waits for the first table, holding nothing.
    usleep(100000);
    b.Lock(kLockTransaction);
    b.Lock(kLockWrite);
    other.Insert("Items", {{"_ID", "41"}, {"_N", "3"}, {"_C", "other"}});
    other.Insert("Parts", {{"_ID", "6"}, {"_Item", "41"}, {"_Name", "q"}});
    b.Unlock(kLockWrite);
    a.Unlock(kLockWrite);
    b.Unlock(kLockTransaction);
    a.Unlock(kLockTransaction);
    return 0;
  });
  ASSERT_EQ(writer.Receive(), 'w');
  // Read from disk, the join must take the locks while the writer holds the first table.
  EvictBlocks(*first);
  EvictBlocks(*second);
  const std::vector<std::string> rows = RunNotingLock(
      "SELECT I._ID, P._ID + 0 AS PID FROM Items I JOIN Parts P ON P._Item = I._ID");
  EXPECT_EQ(writer.Wait(), 0) << "the writer took both tables and wrote";
  // The join's locks came after the writer's: it reads the rows written.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "41|6"), rows.end());
  EXPECT_TRUE(ReadLockFree());
}

TEST_F(SourceReadSpanTest, ARowAnotherProcessAddsAfterARunShowsInTheNextRun) {
  TKVNQueryManager manager(session_.evaluator, session_.Query("SELECT _ID, _N + 1 AS M FROM Items"));
  ASSERT_EQ(RunNotingLock(manager).size(), static_cast<std::size_t>(kSpanItems));
  const std::string folder = folder_.Path();
  const int code = RunInChild([&] {
    TKVNEnvironment environment;
    TKVNOSFileManager files(&environment);
    QuerySession other(files, folder);
    other.Insert("Items", {{"_ID", "41"}, {"_N", "3"}, {"_C", "other"}});
    return 0;
  });
  ASSERT_EQ(code, 0);
  const std::vector<std::string> rows = RunNotingLock(manager);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSpanItems + 1));
  EXPECT_EQ(rows.back(), "41|4");
  EXPECT_TRUE(ReadLockFree());
}

TEST_F(SourceReadSpanTest, AJoinOverTheCachedBlocksOfItsTablesTakesNoLock) {
  TKVNTableManager& items = Items();
  TKVNTableManager& parts = Parts();
  struct Case {
    std::string text;
    std::size_t rows;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"SELECT I._ID, P._ID + 0 AS PID FROM Items I JOIN Parts P ON P._Item = I._ID", 5, false},
      {"SELECT _ID, (SELECT MAX(P._ID) FROM Parts P WHERE P._Item = Items._ID) AS K FROM Items",
       kSpanItems, false},
      {"SELECT I._ID, CAST(IF(I._ID < 4, '1', P._Name) AS INTEGER) AS V FROM Items I "
       "JOIN Parts P ON P._Item = I._ID",
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKVNQueryManager manager(session_.evaluator, session_.Query(c.text));
    std::vector<bool> parts_held;
    DuringRun = [&] { parts_held.push_back(parts.HoldsLock(kLockRead)); };
    // Run once before, every block is cached.
    if (c.fails) {
      EXPECT_THROW(RunNotingLock(c.text), EKVNException);
      parts_held.clear();
      EXPECT_THROW(RunNotingLock(manager), EKVNException);
    } else {
      const std::vector<std::string> first = RunNotingLock(c.text);
      ASSERT_EQ(first.size(), c.rows);
      parts_held.clear();
      EXPECT_EQ(RunNotingLock(manager), first);
    }
    DuringRun = nullptr;
    ASSERT_FALSE(held_.empty());
    EXPECT_EQ(HeldCount(), 0);
    EXPECT_TRUE(std::none_of(parts_held.begin(), parts_held.end(), [](bool held) { return held; }));
    EXPECT_FALSE(items.ReadDeferred());
    EXPECT_FALSE(parts.ReadDeferred());
    EXPECT_EQ(items.PutOffGroup(), nullptr);
    EXPECT_EQ(parts.PutOffGroup(), nullptr);
    EXPECT_TRUE(ReadLockFree());
    ASSERT_TRUE(parts.Lock(kLockRead));
    parts.Unlock(kLockRead);
  }
  // The result of a statement run again is not the earlier one once another process changed a
  // table of the join.
  TKVNQueryManager manager(session_.evaluator, session_.Query(cases.front().text));
  ASSERT_EQ(RunNotingLock(manager).size(), 5u);
  ASSERT_EQ(CommitElsewhere([](QuerySession& other) {
              other.Insert("Parts", {{"_ID", "6"}, {"_Item", "3"}, {"_Name", "q"}});
            }),
            0);
  const std::vector<std::string> rows = RunNotingLock(manager);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "3|6"), rows.end());
  EXPECT_TRUE(ReadLockFree());
}

// Another process changes one table of a join after the run's third combination. While the
// blocks stay cached the run reads both tables as they were. When a block of either table must
// come from disk after the change, that read takes both locks and finds the change, in its own
// table or in the other one, whose blocks may be in use and stay until the run is done over:
// the run then reads the tables as they are, from the first row.
TEST_F(SourceReadSpanTest, AChangeToEitherTableOfAJoinShowsWholeOrNotAtAll) {
  Items();
  Parts();
  const std::vector<std::string> queries = {
      "SELECT I._ID, I._C, P._Name FROM Items I JOIN Parts P ON P._Item = I._ID",
      "SELECT _ID, _C, (SELECT MAX(P._Name) FROM Parts P WHERE P._Item = Items._ID) AS K "
      "FROM Items",
  };
  std::int32_t round = 0;
  for (const std::string& text : queries) {
    for (const char* changed : {"Items", "Parts"}) {
      for (const char* evicted : {"", "Items", "Parts"}) {
        SCOPED_TRACE(text + " / change of " + changed + " / from disk: " + evicted);
        const std::vector<std::string> before = RunNotingLock(text);
        ++round;
        TKVNQueryManager manager(session_.evaluator, session_.Query(text));
        const std::vector<std::string> during = RunAcrossChange(manager, [&] {
          const int code = CommitElsewhere([&](QuerySession& other) {
            // A row joined before the point reached and one after it.
            for (std::int32_t n : {1, 5})
              ChangeRow(other, changed, n, [&](DocumentRow& row) {
                row.Set(std::string(changed) == "Items" ? "_C" : "_Name",
                        "r" + std::to_string(round));
              });
          });
          if (std::string(evicted) == "Items") EvictBlocks(Items());
          if (std::string(evicted) == "Parts") EvictBlocks(Parts());
          return code;
        });
        EXPECT_FALSE(Parts().HoldsLock(kLockRead));
        const std::vector<std::string> after = RunNotingLock(text);
        ASSERT_NE(after, before) << "the change shows in the answer";
        EXPECT_EQ(during, std::string(evicted).empty() ? before : after);
        EXPECT_EQ(RunNotingLock(manager), after);
      }
    }
  }
}

TEST_F(SourceReadSpanTest, PutOffSpansOfSeveralTablesArePutOffTogetherOrLockedInOrder) {
  const std::vector<TKVNTableManager*> tables = TablesInLockOrder();
  TKVNTableManager& first = *tables[0];
  TKVNTableManager& second = *tables[1];
  const auto change = [&](TKVNTableManager& table) {
    const std::string name = table.BaseTable()->GetName();
    ASSERT_EQ(CommitElsewhere([&](QuerySession& other) {
                ChangeRow(other, name, 2, [&](DocumentRow& row) {
                  row.Set(name == "Items" ? "_C" : "_Name", "changed");
                });
              }),
              0);
  };
  const auto locks_free = [&] {
    for (TKVNTableManager* table : tables) {
      if (table->HoldsLock(kLockRead) || table->ReadDeferred() || table->RefreshDue() ||
          table->PutOffGroup() != nullptr || !table->Lock(kLockRead))
        return false;
      table->Unlock(kLockRead);
    }
    return true;
  };
  {
    SCOPED_TRACE("both tables as cached: put off together");
    TKVNTableReadSpans spans(tables, TKVNTableReadSpans::Begin::kPutOff);
    for (TKVNTableManager* table : tables) {
      EXPECT_TRUE(table->ReadDeferred());
      EXPECT_FALSE(table->HoldsLock(kLockRead));
      EXPECT_NE(table->PutOffGroup(), nullptr);
    }
    // A read of the second table takes the first table's lock too, before its own.
    { TKVNTableRead read(second); }
    EXPECT_TRUE(first.HoldsLock(kLockRead));
    EXPECT_TRUE(second.HoldsLock(kLockRead));
    EXPECT_FALSE(first.RefreshDue()) << "its files did not change";
  }
  EXPECT_TRUE(locks_free());
  for (std::size_t changed = 0; changed < tables.size(); ++changed) {
    SCOPED_TRACE("a table changed on disk before the start: every span locked");
    change(*tables[changed]);
    TKVNTableReadSpans spans(tables, TKVNTableReadSpans::Begin::kPutOff);
    for (TKVNTableManager* table : tables) {
      EXPECT_FALSE(table->ReadDeferred());
      EXPECT_TRUE(table->HoldsLock(kLockRead));
      EXPECT_EQ(table->PutOffGroup(), nullptr);
    }
  }
  EXPECT_TRUE(locks_free());
  {
    SCOPED_TRACE("the other table changed while put off");
    TKVNTableReadSpans spans(tables, TKVNTableReadSpans::Begin::kPutOff);
    ASSERT_TRUE(second.ReadDeferred());
    const std::int32_t counter = second.GetUpdateCounter();
    change(second);
    { TKVNTableRead read(first); }
    EXPECT_TRUE(second.HoldsLock(kLockRead));
    EXPECT_TRUE(second.RefreshDue());
    EXPECT_EQ(second.GetUpdateCounter(), counter) << "its cached blocks stay until it reads";
    // The second table's next block from disk reads its files first.
    EXPECT_TRUE(second.RefreshIfChanged());
    EXPECT_FALSE(second.RefreshDue());
    EXPECT_NE(second.GetUpdateCounter(), counter);
  }
  EXPECT_TRUE(locks_free());
  {
    SCOPED_TRACE("a table put off by an outer read: every span locked");
    ASSERT_FALSE(first.RefreshOrDeferRead());
    ASSERT_TRUE(first.ReadDeferred());
    {
      TKVNTableReadSpans spans(tables, TKVNTableReadSpans::Begin::kPutOff);
      EXPECT_TRUE(first.HoldsLock(kLockRead));
      EXPECT_TRUE(second.HoldsLock(kLockRead));
      EXPECT_EQ(second.PutOffGroup(), nullptr);
    }
    EXPECT_FALSE(second.HoldsLock(kLockRead));
    // The outer read gives back the lock its table took meanwhile.
    first.Unlock(kLockRead);
  }
  EXPECT_TRUE(locks_free());
  {
    SCOPED_TRACE("a change found and left due goes with the spans; the next read finds it");
    TKVNTableReadSpans spans(tables, TKVNTableReadSpans::Begin::kPutOff);
    change(first);
    { TKVNTableRead read(second); }
    EXPECT_TRUE(first.RefreshDue());
  }
  EXPECT_TRUE(locks_free());
  EXPECT_TRUE(TKVNTableRead(first).Changed());
}

}  // namespace
}  // namespace kvn::testing
