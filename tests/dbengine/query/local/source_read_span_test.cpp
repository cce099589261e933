// A generated result whose every read goes to one table reads it under one read lock: taken by
// the first read, kept through the rows (so that a row costs no lock of its own), given back at
// the end and on every other way out (a stop through the progress, an error); a lock held before
// the span began stays its holder's. Queries over more than one table still lock per read, and
// a row that another process adds after a run shows in the next run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/os_file.h"
#include "tests/dbengine/query/local/query_test_support.h"

namespace kvn::testing {
namespace {

constexpr int kSpanItems = 40;

// Runs body in a forked child and answers its exit code; 99 when it raised.
template <typename Body>
int SpanTestInChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

  // One run with progress, as a prepared statement runs it, noting at each progress call
  // whether the session holds the read lock on Items. Completed is what Execute must answer.
  std::vector<std::string> RunNotingLock(TKVNQueryManager& manager, bool completed = true) {
    TKVNTableManager& items = Items();
    held_.clear();
    session_.database.OnProgress = [&] { held_.push_back(items.HoldsLock(kLockRead)); };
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

  QuerySession session_;
  std::vector<bool> held_;  // per progress call of the last run
};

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

TEST_F(SourceReadSpanTest, QueriesOverTwoTablesStillLockPerRead) {
  const std::vector<std::string> rows = RunNotingLock(
      "SELECT I._ID, P._ID + 0 AS PID FROM Items I JOIN Parts P ON P._Item = I._ID");
  EXPECT_EQ(rows.size(), 5u);
  ASSERT_FALSE(held_.empty());
  EXPECT_EQ(HeldCount(), 0) << "no lock is kept between the reads of a join";
  // A sub-query on another table counts as a second table too.
  RunNotingLock("SELECT _ID, (SELECT COUNT(*) FROM Parts) AS K FROM Items");
  ASSERT_FALSE(held_.empty());
  EXPECT_EQ(HeldCount(), 0);
  EXPECT_TRUE(ReadLockFree());
}

TEST_F(SourceReadSpanTest, ARowAnotherProcessAddsAfterARunShowsInTheNextRun) {
  TKVNQueryManager manager(session_.evaluator, session_.Query("SELECT _ID, _N + 1 AS M FROM Items"));
  ASSERT_EQ(RunNotingLock(manager).size(), static_cast<std::size_t>(kSpanItems));
  const std::string folder = folder_.Path();
  const int code = SpanTestInChild([&] {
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

}  // namespace
}  // namespace kvn::testing
