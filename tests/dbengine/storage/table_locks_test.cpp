// Row locks, change detection and transactions of the open table between sessions: a second
// process waiting on a locked row, rows deleted or changed by another session, row locks kept
// until COMMIT, ROLLBACK taking changes back, a process killed while it writes a commit, and
// reads that put their read lock off while the cache serves them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/os_file.h"
#include "dbengine/storage/table_manager.h"
#include "tests/dbengine/engine_error_expectations.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace kvn::testing {
namespace {

constexpr std::int32_t kWords = 2;

std::int32_t InsertDocument(TKVNTableManager& table, const std::string& contents,
                            const std::string& text) {
  DocumentRow row(table);
  row.Set("_fkContents", contents).Set("_Document", text);
  return row.Insert();
}

std::string DocumentText(TKVNTableManager& table, std::int32_t n, bool read_ahead = true) {
  DocumentRow row(table);
  return row.Load(n, read_ahead).Get("_Document").value_or("NULL");
}

TEST_F(TableManagerTest, AProcessWaitingOnALockedRowGivesUpAfterItsTries) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  const std::int32_t n = InsertDocument(table, "1", "locked");
  DocumentRow row(table);
  row.Load(n);
  ASSERT_TRUE(table.LockRow(nullptr, n, 1, false, false, row.Buffer().GetUpdateCounter(),
                            row.Version()));

  struct Case {
    std::int32_t retries, wait_ms;
    std::int64_t least_ms, most_ms;  // the time the tries take
  };
  for (const Case c : {Case{3, 40, 120, 1500}, Case{0, 400, 0, 300}}) {
    const int code = RunInChild([&] {
      TKVNEnvironment environment;
      TKVNOSFileManager files(&environment);
      TableSession other(files, folder_.Path());
      other.host.settings.RecordLockRetryCount = c.retries;
      other.host.settings.RecordLockWaitTime = c.wait_ms;
      TKVNTableManager& mine = other.Open();
      const auto start = std::chrono::steady_clock::now();
      std::int32_t error = 0;
      try {
        mine.LockRow(nullptr, n, 1, false, false, 0, row.Version());
      } catch (const EKVNException& e) {
        error = e.ErrorCode();
        if (e.ErrorMsg() != "Cannot lock the row in the table Documents") return 3;
      }
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
      if (error != 1005) return 1;
      return took >= c.least_ms && took <= c.most_ms ? 0 : 2;
    });
    EXPECT_EQ(0, code) << c.retries << " retries";
  }

  // Once the row is free the other process gets it at its first try.
  table.UnlockRow(n);
  EXPECT_EQ(0, RunInChild([&] {
              TKVNEnvironment environment;
              TKVNOSFileManager files(&environment);
              TableSession other(files, folder_.Path());
              other.host.settings.RecordLockRetryCount = 0;
              TKVNTableManager& mine = other.Open();
              return mine.LockRow(nullptr, n, 1, false, false, 0, row.Version()) ? 0 : 1;
            }));
}

TEST_F(TableManagerTest, ARowChangedOrDeletedElsewhereIsDetectedAsThePartsOfTheLockSay) {
  struct Case {
    const char* what;
    bool remove;              // the other session deletes the row, else it updates it
    bool detect;              // asked by the caller
    bool setting;             // the session's change detection
    bool skip;                // the caller skips the change check
    std::int32_t expected;    // error number, 0 for none
  };
  const Case cases[] = {
      {"deleted", true, false, false, false, 1007},
      {"deleted, check skipped", true, false, false, true, 1007},
      {"changed, not asked", false, false, false, false, 0},
      {"changed, asked", false, true, false, false, 1008},
      {"changed, by setting", false, false, true, false, 1008},
      {"changed, asked but skipped", false, true, false, true, 0},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    TableSession mine(files_, folder.Path());
    TKVNTableManager& table = mine.Open();
    mine.host.settings.RecordChangeDetection = c.setting;
    const std::int32_t n = InsertDocument(table, "1", "first");
    DocumentRow cached(table);
    cached.Load(n);
    {
      TableSession other(files_, folder.Path());
      TKVNTableManager& theirs = other.Open();
      DocumentRow row(theirs);
      row.Load(n);
      if (c.remove) {
        row.Delete(n);
      } else {
        row.Set("_Document", "second");
        row.Update(n);
      }
    }
    const std::int32_t counter = cached.Buffer().GetUpdateCounter();
    const std::string message = EngineErrorOf(
        [&] { table.CheckRowStatus(n, cached.Version(), c.detect, c.skip, counter); },
        c.expected);
    if (c.expected == 1007) {
      EXPECT_EQ("The row has been deleted since last cached for the table Documents", message);
    } else if (c.expected == 1008) {
      EXPECT_EQ("The row has been modified since last cached for the table Documents", message);
    } else {
      EXPECT_EQ("", message) << c.what;
    }
    // A lock taken on a row that went away is given back.
    if (c.expected != 0) {
      EXPECT_EQ(c.expected, [&] {
        try {
          table.LockRow(nullptr, n, 1, c.detect, c.skip, counter, cached.Version());
        } catch (const EKVNException& e) {
          return e.ErrorCode();
        }
        return 0;
      }()) << c.what;
      EXPECT_FALSE(table.IsRowLocked(n, true)) << c.what;
    }
  }
}

// Whether another session can lock row n right now (one try).
bool OtherCanLock(TKVNFileManager& files, const std::string& folder, std::int32_t n) {
  TableSession other(files, folder);
  other.host.settings.RecordLockRetryCount = 0;
  TKVNTableManager& theirs = other.Open();
  if (!theirs.AcquireRowLock(nullptr, n, 1)) return false;
  theirs.UnlockRow(n);
  return true;
}

// What another session meets when it locks row n as a cursor does, and what it sees of the
// table: the lock's error (0 when locked, then given back), the rows it counts and the rows
// its text index finds for the word; small enough for a child process to answer through its
// exit status.
struct OtherView {
  std::int32_t lock_error = 0;  // 0, 1005 or 1007
  std::int32_t rows = 0;        // 0 to 3
  std::int32_t found = 0;       // 0 to 3
  int Code() const {
    const int error = lock_error == 0 ? 0 : lock_error == 1005 ? 1 : lock_error == 1007 ? 2 : 3;
    return error * 16 + std::min(rows, 3) * 4 + std::min(found, 3);
  }
};

OtherView WhatOtherSees(TKVNFileManager& files, const std::string& folder, std::int32_t n,
                        std::int32_t version, const std::string& word) {
  TableSession other(files, folder);
  other.host.settings.RecordLockRetryCount = 0;
  TKVNTableManager& theirs = other.Open();
  OtherView view;
  try {
    theirs.LockRow(nullptr, n, 1, false, true, 0, version);
    theirs.UnlockRow(n);
  } catch (const EKVNException& e) {
    view.lock_error = e.ErrorCode();
  }
  view.rows = theirs.GetRowCount();
  view.found = static_cast<std::int32_t>(RowsWithKey(theirs, kWords, {word}).size());
  return view;
}

std::int32_t OtherLocksRow(TKVNFileManager& files, const std::string& folder, std::int32_t n,
                           std::int32_t version) {
  return WhatOtherSees(files, folder, n, version, "-").lock_error;
}

TEST_F(TableManagerTest, RowsInsertedInATransactionStayUnseenElsewhereUntilItEnds) {
  // Another session of this process, and another process.
  using Elsewhere = std::function<int(const std::string&, std::int32_t, std::int32_t)>;
  const Elsewhere elsewhere[] = {
      [&](const std::string& folder, std::int32_t n, std::int32_t version) {
        return WhatOtherSees(files_, folder, n, version, "fresh").Code();
      },
      [](const std::string& folder, std::int32_t n, std::int32_t version) {
        return RunInChild([&] {
          TKVNEnvironment environment;
          TKVNOSFileManager files(&environment);
          return WhatOtherSees(files, folder, n, version, "fresh").Code();
        });
      }};
  const auto view = [](std::int32_t lock_error, std::int32_t rows, std::int32_t found) {
    return OtherView{lock_error, rows, found}.Code();
  };
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TempFolder folder;
    TableSession session(files_, folder.Path());
    TKVNTableManager& table = session.Open();
    session.BeginTransaction(table);
    std::vector<std::int32_t> rows;
    for (int i = 1; i <= 3; ++i)
      rows.push_back(InsertDocument(table, std::to_string(i), "fresh row"));
    // Its own session sees them, finds them by word and has them locked.
    EXPECT_EQ(3, table.GetRowCount());
    EXPECT_EQ(rows, RowsWithKey(table, kWords, {"fresh"}));
    EXPECT_TRUE(table.IsRowLocked(rows[0], true));
    DocumentRow held(table);
    held.Load(rows[2]);
    ASSERT_TRUE(table.LockRow(nullptr, rows[2], 0, false, false,
                              held.Buffer().GetUpdateCounter(), held.Version()));
    std::vector<std::int32_t> versions;
    for (std::int32_t n : rows) versions.push_back(DocumentRow(table).Load(n).Version());
    for (const Elsewhere& other : elsewhere)
      for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(view(1007, 0, 0), other(folder.Path(), rows[i], versions[i])) << rows[i];

    if (commit)
      session.Commit(table);
    else
      session.Rollback(table);
    const std::int32_t count = commit ? 3 : 0;
    for (const Elsewhere& other : elsewhere) {
      EXPECT_EQ(view(commit ? 0 : 1007, count, count),
                other(folder.Path(), rows[0], versions[0]));
      // The row a cursor of the session still holds stays locked past the transaction.
      if (commit) {
        EXPECT_EQ(view(1005, count, count), other(folder.Path(), rows[2], held.Version()));
      }
    }
    table.UnlockRow(rows[2]);
    if (commit) {
      for (const Elsewhere& other : elsewhere)
        EXPECT_EQ(view(0, count, count), other(folder.Path(), rows[2], held.Version()));
    }
    session.Close(table);
  }
}

TEST_F(TableManagerTest, ATableHeldExclusivelyTakesNoRowLocks) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& shared = session.Open();
  const std::int32_t n = InsertDocument(shared, "1", "mine alone");
  session.Close(shared);
  TKVNTableManager& table = session.Open(kLockExclusive);
  DocumentRow row(table);
  row.Load(n);
  // A second lock of a held row would answer false: nothing is held, every request succeeds.
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_TRUE(table.LockRow(nullptr, n, 1, false, false, row.Buffer().GetUpdateCounter(),
                              row.Version()));
  EXPECT_FALSE(table.IsRowLocked(n, true));
  EXPECT_NO_THROW(table.UnlockRow(n));
}

void SetDocumentText(TKVNTableManager& table, std::int32_t n, const std::string& text) {
  DocumentRow row(table);
  row.Load(n).Set("_Document", text);
  row.Update(n);
}

TEST_F(TableManagerTest, AReadPutsItsLockOffWhileTheCacheServesItAndTakesItForABlockFromDisk) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  for (int i = 1; i <= 3; ++i) InsertDocument(table, std::to_string(i), "text " + std::to_string(i));
  // A read under the lock reads the headers this session wrote as they are on disk.
  table.RefreshIfChanged(false);
  table.Unlock(kLockRead);
  const std::uint8_t held = session.documents->LockHeld();
  TKVNRowsetManager& rows = *table.GetRowsManager();
  bool refreshed = false;
  auto cached_row_serves = [&](std::int32_t n) {
    TKVNRowsetRow* row = rows.GetRowReadAhead(n, false, refreshed, 0, 0);
    if (row != nullptr) rows.ReleaseRow(row);
    return row != nullptr && !refreshed;
  };

  // Nothing changed: no lock, and the cached rows serve the read; a row from disk takes the
  // lock and is read.
  EXPECT_FALSE(table.RefreshOrDeferRead());
  EXPECT_TRUE(table.ReadDeferred());
  EXPECT_FALSE(table.HoldsLock(kLockRead));
  EXPECT_FALSE(ReadRegionHeld(folder_.Path(), *session.documents));
  EXPECT_TRUE(cached_row_serves(1));
  EXPECT_FALSE(table.HoldsLock(kLockRead));
  rows.DropCache(false);
  EXPECT_TRUE(cached_row_serves(3));
  EXPECT_FALSE(table.ReadDeferred());
  EXPECT_TRUE(table.HoldsLock(kLockRead));
  EXPECT_TRUE(ReadRegionHeld(folder_.Path(), *session.documents));
  EXPECT_TRUE(cached_row_serves(1));
  table.Unlock(kLockRead);
  EXPECT_EQ(held, session.documents->LockHeld());
  EXPECT_FALSE(ReadRegionHeld(folder_.Path(), *session.documents));

  // Another session changes a row after the read began, which no lock stands in the way of.
  // The cached rows go on serving the read as the table was when it began; the first row from
  // disk takes the lock, finds the change and answers so, and the read starts over.
  EXPECT_FALSE(table.RefreshOrDeferRead());
  ASSERT_TRUE(table.ReadDeferred());
  {
    TableSession other(files_, folder_.Path());
    SetDocumentText(other.Open(), 2, "changed");
  }
  EXPECT_TRUE(cached_row_serves(1));
  EXPECT_TRUE(table.ReadDeferred());
  rows.DropCache(false);
  EXPECT_EQ(nullptr, rows.GetRowReadAhead(2, false, refreshed, 0, 0));
  EXPECT_TRUE(refreshed);
  EXPECT_FALSE(table.ReadDeferred());
  EXPECT_TRUE(table.HoldsLock(kLockRead));
  table.Unlock(kLockRead);
  EXPECT_EQ("changed", DocumentText(table, 2, false));
  EXPECT_EQ(held, session.documents->LockHeld());
  EXPECT_FALSE(ReadRegionHeld(folder_.Path(), *session.documents));
}

// A change found at the start of a read, and a read of a table that writes or holds more than
// a read lock, go as without the deferral: the lock is taken (or covered) at once.
TEST_F(TableManagerTest, AReadTakesItsLockAtOnceWhenAFileChangedOrTheTableDoesMoreThanRead) {
  using Step = std::function<void(TableSession&, TKVNTableManager&)>;
  const Step nothing = [](TableSession&, TKVNTableManager&) {};
  std::string folder_path;  // the case's own folder
  struct Case {
    const char* what;
    Step before, after;
    bool locked;  // the read lock is held during the read
  };
  const Case cases[] = {
      {"changed by another session",
       [&](TableSession&, TKVNTableManager&) {
         TableSession other(files_, folder_path);
         SetDocumentText(other.Open(), 1, "changed");
       },
       nothing, true},
      // Only the rows file's header is read at the start of a read: a write of the index or
      // BLOB file alone changes it too.
      {"its index file alone written by another session",
       [&](TableSession&, TKVNTableManager&) {
         TableSession other(files_, folder_path);
         TKVNTableManager& theirs = other.Open();
         theirs.GetIndexManager()->MarkHeaderChangedForWrite();
         theirs.FlushHeaders();
       },
       nothing, true},
      {"its BLOB file alone written by another session",
       [&](TableSession&, TKVNTableManager&) {
         TableSession other(files_, folder_path);
         TKVNTableManager& theirs = other.Open();
         theirs.GetBlobManager()->MarkHeaderChangedForWrite();
         theirs.FlushHeaders();
       },
       nothing, true},
      {"in a transaction",
       [](TableSession& session, TKVNTableManager& table) { session.BeginTransaction(table); },
       [](TableSession& session, TKVNTableManager& table) { session.Rollback(table); }, false},
      {"in a bulk update",
       [](TableSession&, TKVNTableManager& table) { table.BeginBulkUpdate(); },
       [](TableSession&, TKVNTableManager& table) { table.CancelBulkUpdate(); }, false},
      {"with its header changed in memory",
       [](TableSession&, TKVNTableManager& table) {
         table.GetRowsManager()->MarkHeaderChangedForWrite();
       },
       nothing, true},
      {"with its index file's header changed in memory",
       [](TableSession&, TKVNTableManager& table) {
         table.GetIndexManager()->MarkHeaderChangedForWrite();
       },
       nothing, true},
      {"held exclusively",
       [](TableSession& session, TKVNTableManager& table) {
         session.Close(table);
         session.Open(kLockExclusive);
       },
       nothing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder_path = folder.Path();
    TableSession session(files_, folder_path);
    TKVNTableManager& table = session.Open();
    InsertDocument(table, "1", "first");
    table.RefreshIfChanged(false);
    table.Unlock(kLockRead);
    c.before(session, table);
    table.RefreshOrDeferRead();
    EXPECT_FALSE(table.ReadDeferred());
    EXPECT_EQ(c.locked, table.HoldsLock(kLockRead));
    table.Unlock(kLockRead);
    EXPECT_FALSE(table.HoldsLock(kLockRead));
    c.after(session, table);
  }
}

// A read that must be locked, begun inside one that put its lock off (a row lock's check, a
// span of reads), takes the lock; the span leaves it to the read that began first.
TEST_F(TableManagerTest, AReadThatMustBeLockedInsideADeferredOneTakesTheLock) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  InsertDocument(table, "1", "first");
  table.RefreshIfChanged(false);
  table.Unlock(kLockRead);

  table.RefreshOrDeferRead();
  ASSERT_TRUE(table.ReadDeferred());
  table.BeginReadSpan();
  table.RefreshIfChanged(false);
  EXPECT_FALSE(table.ReadDeferred());
  EXPECT_TRUE(table.HoldsLock(kLockRead));
  table.Unlock(kLockRead);
  table.EndReadSpan();
  EXPECT_TRUE(table.HoldsLock(kLockRead));
  table.Unlock(kLockRead);
  EXPECT_FALSE(table.HoldsLock(kLockRead));
  EXPECT_FALSE(ReadRegionHeld(folder_.Path(), *session.documents));

  // Inside a deferred read, another start of a read neither locks nor reads the headers.
  table.RefreshOrDeferRead();
  EXPECT_FALSE(table.RefreshOrDeferRead());
  EXPECT_TRUE(table.ReadDeferred());
  EXPECT_FALSE(table.HoldsLock(kLockRead));
  table.Unlock(kLockRead);
  EXPECT_FALSE(table.ReadDeferred());
}

TEST_F(TableManagerTest, ATransactionKeepsItsRowLocksUntilCommit) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  const std::int32_t old_row = InsertDocument(table, "1", "old");
  session.BeginTransaction(table);
  const std::int32_t new_row = InsertDocument(table, "2", "new");
  DocumentRow row(table);
  row.Load(old_row);
  ASSERT_TRUE(table.LockRow(nullptr, old_row, 1, false, false, row.Buffer().GetUpdateCounter(),
                            row.Version()));
  row.Set("_Document", "changed");
  row.Update(old_row);
  table.UnlockRow(old_row);  // the cursor lets go; the transaction keeps the row
  EXPECT_TRUE(table.IsRowLocked(old_row, true));
  EXPECT_FALSE(table.IsRowLocked(old_row, false));
  EXPECT_FALSE(OtherCanLock(files_, folder_.Path(), old_row));
  // The new row needs no byte: no other session finds it to lock (see the next test).
  EXPECT_EQ(1007, OtherLocksRow(files_, folder_.Path(), new_row, row.Version()));
  // Locking the row again inside the transaction takes it back from the transaction's set.
  EXPECT_TRUE(table.LockRow(nullptr, old_row, 0, false, true, 0, row.Version()));
  table.UnlockRow(old_row);
  EXPECT_FALSE(OtherCanLock(files_, folder_.Path(), old_row));

  session.Commit(table);
  EXPECT_TRUE(OtherCanLock(files_, folder_.Path(), old_row));
  EXPECT_TRUE(OtherCanLock(files_, folder_.Path(), new_row));
  TableSession other(files_, folder_.Path());
  TKVNTableManager& theirs = other.Open();
  EXPECT_EQ(2, theirs.GetRowCount());
  EXPECT_EQ("changed", DocumentText(theirs, old_row));
  EXPECT_EQ("new", DocumentText(theirs, new_row));
}

TEST_F(TableManagerTest, RollbackTakesEveryChangeOfTheTransactionBack) {
  TableSession session(files_, folder_.Path());
  TKVNTableManager& table = session.Open();
  const std::int32_t kept = InsertDocument(table, "1", "before change");
  const std::int32_t doomed = InsertDocument(table, "2", "stays too");
  const std::int32_t rows_counter = table.GetRowsManager()->GetUpdateCounter();

  session.BeginTransaction(table);
  DocumentRow row(table);
  row.Load(kept).Set("_Document", "after change");
  row.Update(kept);
  DocumentRow gone(table);
  gone.Load(doomed).Delete(doomed);
  InsertDocument(table, "3", "inserted then dropped");
  EXPECT_EQ(2, table.GetRowCount());
  session.Rollback(table);

  EXPECT_EQ(rows_counter, table.GetRowsManager()->GetUpdateCounter());
  EXPECT_EQ(2, table.GetRowCount());
  EXPECT_EQ("before change", DocumentText(table, kept));
  EXPECT_EQ("stays too", DocumentText(table, doomed));
  EXPECT_EQ((std::vector<std::int32_t>{kept}), RowsWithKey(table, kWords, {"before"}));
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kWords, {"after"}));
  EXPECT_EQ((std::vector<std::int32_t>{}), RowsWithKey(table, kWords, {"dropped"}));
  EXPECT_TRUE(OtherCanLock(files_, folder_.Path(), kept));
  // And so does every other session, from the files.
  TableSession other(files_, folder_.Path());
  TKVNTableManager& theirs = other.Open();
  EXPECT_EQ("before change", DocumentText(theirs, kept));
  EXPECT_EQ(2, theirs.GetRowCount());
}

// A disk file that stops the process (after telling the parent through a pipe) at its first
// write of a row block once armed, as a crash in the middle of writing a commit would.
class StoppingFile : public TKVNOSFile {
 public:
  StoppingFile(TKVNFileManager* manager, const bool& armed, int pipe)
      : TKVNOSFile(manager), armed_(armed), pipe_(pipe) {}
  std::int32_t WriteBuffer(TKVNFileStream& stream, const void* source,
                           std::int32_t count) override {
    if (armed_ && FileName().ends_with("Documents.KVNTbl") &&
        Seek(stream, kSeekFromPosition, 0) >= 16384) {
      const char stopped = 's';
      if (write(pipe_, &stopped, 1) != 1) _exit(98);
      for (;;) pause();
    }
    return TKVNOSFile::WriteBuffer(stream, source, count);
  }

 private:
  const bool& armed_;
  int pipe_;
};

class StoppingFileManager : public TKVNOSFileManager {
 public:
  StoppingFileManager(TKVNEnvironment* environment, int pipe)
      : TKVNOSFileManager(environment), pipe_(pipe) {}
  std::unique_ptr<TKVNFile> CreateFileObject() override {
    return std::make_unique<StoppingFile>(this, Armed, pipe_);
  }
  bool Armed = false;

 private:
  int pipe_;
};

TEST_F(TableManagerTest, AProcessKilledWhileWritingACommitLeavesTheFilesMarked) {
  constexpr int kCommits = 3;
  int pipe_ends[2];
  ASSERT_EQ(0, pipe(pipe_ends));
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    TKVNEnvironment environment;
    StoppingFileManager files(&environment, pipe_ends[1]);
    TableSession session(files, folder_.Path());
    TKVNTableManager& table = session.Open();
    for (int i = 1; i <= kCommits + 1; ++i) {
      if (i > kCommits) files.Armed = true;
      session.BeginTransaction(table);
      for (int j = 0; j < (i > kCommits ? 40 : 1); ++j)
        InsertDocument(table, std::to_string(i), "commit " + std::to_string(i));
      session.Commit(table);
      const char committed = 'c';
      if (write(pipe_ends[1], &committed, 1) != 1) _exit(97);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string heard;
  char c = 0;
  while (heard.find('s') == std::string::npos && read(pipe_ends[0], &c, 1) == 1) heard += c;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipe_ends[0]);
  ASSERT_EQ(std::string(kCommits, 'c') + "s", heard);
  ASSERT_TRUE(WIFSIGNALED(status));

  TableSession after(files_, folder_.Path());
  EXPECT_EQ("A write operation did not complete and a repair is required",
            EngineErrorOf([&] { after.Open(); }, 100));
  // The repair (which may open such files) finds every commit that had returned.
  TableSession repair(files_, folder_.Path());
  repair.documents->SetRepairing();
  TKVNTableManager& table = repair.Open();
  for (int i = 1; i <= kCommits; ++i)
    EXPECT_EQ("commit " + std::to_string(i), DocumentText(table, i, false));
}

}  // namespace
}  // namespace kvn::testing
