// Rows of the manual's Documents table through the open table manager, beside SQLite with the
// same columns, the same indexes (primary key, a unique pair, a full-text index on the
// document) and the same durability (synchronous FULL) in the same run: a bulk insert in one
// transaction, point look-ups by primary key, and single-row durable commits. Both sides work
// in temporary folders on the same disk.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/scale.h"
#include "bench/sqlite_check.h"
#include "bench/temp_folder.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/os_file.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace {

using kvn::testing::DocumentRow;
using kvn::testing::TableSession;

using kvn::bench::Scaled;
// These counts go through Scaled and are fixed at program start, so loops and rates must use the
// constants and not the literal numbers.
const std::int32_t kBulkRows = Scaled(1000000);
const std::int32_t kLookups = Scaled(100000);
// Far fewer rows than the bulk insert, because each of them is made durable on its own.
const std::int32_t kCommits = Scaled(1000);

using Folder = kvn::bench::TempFolder;

// Row i's values, the same on both sides.
std::string UserOf(std::int32_t i) { return "user" + std::to_string(i % 50); }
// Mixes rare and frequent terms for the full-text index: the page number is particular to the row,
// the topic repeats every 997 rows and the other words are in every row. Row 1000 gives "page 1000
// about topic3 with some common words".
std::string TextOf(std::int32_t i) {
  return "page " + std::to_string(i) + " about topic" + std::to_string(i % 997) +
         " with some common words";
}

// ---- Ours

struct OurTable {
  // Members are built in the order of their declaration, not of this list: folder, environment,
  // files, session, table, row, then the column positions. Each depends on earlier ones.
  OurTable()
      : files(&environment), session(files, folder.Path()), table(session.Open()), row(table) {
    // The counterpart of synchronous=FULL on the SQLite side.
    session.host.settings.ForceBufferFlush = true;
  }
  // The table is closed in the destructor's body, while every member still exists. The folder is
  // declared first and so is deleted last, after everything that uses files in it.
  ~OurTable() { session.Close(table); }
  // One row buffer serves every insert, as a cursor's does; the columns are found once and
  // the number is set as a number, as SQLite's prepared statement binds them.
  void Insert(std::int32_t i) {
    kvn::TKVNRowsetRowValues& values = row.Values();
    // The row buffer still holds the previous row, so it is emptied first. Columns not set below,
    // _ID among them, go into the insert as null.
    values.SetAllNull();
    values.Value(contents)->SetAsInteger(i);
    values.Value(user)->SetAsString(UserOf(i));
    values.Value(document)->SetAsString(TextOf(i));
    row.Insert();
  }
  // Must remain the first member: the session takes its path, and it has to be removed after the
  // session is gone.
  Folder folder;
  kvn::TKVNEnvironment environment;
  kvn::TKVNOSFileManager files;
  TableSession session;
  kvn::TKVNTableManager& table;
  DocumentRow row;
  // Looked up once per table instead of by name for each row. These follow row because their
  // initializers call it.
  const std::int32_t id = row.Position("_ID");
  const std::int32_t contents = row.Position("_fkContents");
  const std::int32_t user = row.Position("_fkUser");
  const std::int32_t document = row.Position("_Document");
};

// Creating, opening and closing the table fall inside the timed iteration, as they do in
// SQLiteBulkInsert.
void OursBulkInsert(benchmark::State& state) {
  for (auto _ : state) {
    OurTable ours;
    // One transaction around all rows, so the commit is paid once and not per row.
    ours.session.BeginTransaction(ours.table);
    for (std::int32_t i = 1; i <= kBulkRows; ++i) ours.Insert(i);
    ours.session.Commit(ours.table);
    benchmark::DoNotOptimize(ours.table.GetRowCount());
  }
  // kIsRate divides the total by the elapsed time, which is wall time under UseRealTime. The total
  // is all rows of all iterations.
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(kBulkRows) * state.iterations(),
                         benchmark::Counter::kIsRate);
}

// Fills the table once, untimed, and then looks up random ids. The ids are expected to run from 1
// to kLookups in insert order; a missing one aborts the run.
void OursLookups(benchmark::State& state) {
  OurTable ours;
  ours.session.BeginTransaction(ours.table);
  for (std::int32_t i = 1; i <= kLookups; ++i) ours.Insert(i);
  ours.session.Commit(ours.table);
  // The same seed as in SQLiteLookups, so both sides ask for the same ids in the same order.
  std::mt19937 random(7);
  DocumentRow probe(ours.table);
  // Receives the row that was found, while probe only carries the key to search for.
  auto buffer = ours.table.CreateRowBuffer();
  for (auto _ : state) {
    for (std::int32_t k = 0; k < kLookups; ++k) {
      probe.Values().Value(ours.id)->SetAsInteger(
          static_cast<std::int32_t>(1 + random() % kLookups));
      // The refresh and the unlock are done for every look-up instead of once around the loop, so
      // their cost is part of the figure. The lock is released before the result is checked.
      ours.table.RefreshIfChanged(false);
      const bool found = ours.table.FindRowByKey(*buffer, probe.Values(), true, 0);
      ours.table.Unlock(kvn::kLockRead);
      if (!found) std::abort();
    }
  }
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kLookups) * state.iterations(), benchmark::Counter::kIsRate);
}

// No transaction is opened here, so each insert stands on its own.
void OursDurableCommits(benchmark::State& state) {
  for (auto _ : state) {
    OurTable ours;
    for (std::int32_t i = 1; i <= kCommits; ++i) ours.Insert(i);
  }
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kCommits) * state.iterations(), benchmark::Counter::kIsRate);
}

// ---- SQLite

using kvn::bench::Check;

// The connection and its prepared statements. The tables are created before the statements are
// prepared, since preparing compiles the SQL against the existing schema.
struct SQLiteTable {
  SQLiteTable() {
    Check(sqlite3_open((folder.Path() + "/manual.db").c_str(), &db), db);
    Exec("PRAGMA synchronous=FULL");
    // The UNIQUE clause makes SQLite build an index on the pair, and INTEGER PRIMARY KEY makes _ID
    // the rowid itself. _Owner is VIRTUAL: computed when read and not stored.
    Exec("CREATE TABLE Documents(_ID INTEGER PRIMARY KEY, _fkContents INTEGER, _fkUser TEXT "
         "DEFAULT '!', _Changed TEXT, _Document TEXT, _Key INTEGER, "
         "_Owner TEXT GENERATED ALWAYS AS (UPPER(_fkUser)) VIRTUAL, "
         "UNIQUE(_fkContents, _fkUser))");
    // With content= the index keeps no copy of the text and SQLite does not fill it from Documents
    // by itself, so Insert has to write to both tables.
    Exec("CREATE VIRTUAL TABLE Words USING fts5(_Document, content='Documents', "
         "content_rowid='_ID')");
    // ?1 is used twice, for _fkContents and in _Key. IFNULL covers the empty table, where MAX
    // gives null: the first row gets 1 * 1000 + 0 + 1 = 1001, the fifth 5005.
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO Documents(_fkContents, _fkUser, _Document, _Key) "
                             "VALUES (?1, ?2, ?3, ?1 * 1000 + (SELECT IFNULL(MAX(_ID), 0) + 1 "
                             "FROM Documents))",
                             -1, &insert, nullptr),
          db);
    Check(sqlite3_prepare_v2(db, "INSERT INTO Words(rowid, _Document) VALUES (?1, ?2)", -1,
                             &insert_words, nullptr),
          db);
    Check(sqlite3_prepare_v2(db, "SELECT * FROM Documents WHERE _ID = ?1", -1, &lookup, nullptr),
          db);
  }
  // Statements are finalized before the connection is closed; with open statements sqlite3_close
  // returns SQLITE_BUSY and leaves the connection open.
  ~SQLiteTable() {
    sqlite3_finalize(insert);
    sqlite3_finalize(insert_words);
    sqlite3_finalize(lookup);
    sqlite3_close(db);
  }
  void Exec(const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
  void Insert(std::int32_t i) {
    // SQLITE_STATIC makes SQLite use these bytes without copying them, so both strings must live
    // until the steps below are done. Binding a temporary directly would leave a dangling pointer.
    const std::string user = UserOf(i);
    const std::string text = TextOf(i);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_text(insert, 2, user.data(), static_cast<int>(user.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    // A finished INSERT returns SQLITE_DONE, not SQLITE_OK, so Check has to accept both.
    Check(sqlite3_step(insert), db);
    // A statement must be reset before it can be bound and run again. Reset keeps the old
    // bindings, which the next Insert overwrites.
    sqlite3_reset(insert);
    // Ties the index entry to its document by using the same rowid. It is read right after the
    // insert into Documents, before another insert can change it.
    sqlite3_bind_int64(insert_words, 1, sqlite3_last_insert_rowid(db));
    sqlite3_bind_text(insert_words, 2, text.data(), static_cast<int>(text.size()),
                      SQLITE_STATIC);
    Check(sqlite3_step(insert_words), db);
    sqlite3_reset(insert_words);
  }
  Folder folder;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* insert_words = nullptr;
  sqlite3_stmt* lookup = nullptr;
};

void SQLiteBulkInsert(benchmark::State& state) {
  for (auto _ : state) {
    SQLiteTable lite;
    // Without this, each statement would be a transaction of its own.
    lite.Exec("BEGIN");
    for (std::int32_t i = 1; i <= kBulkRows; ++i) lite.Insert(i);
    lite.Exec("COMMIT");
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(kBulkRows) * state.iterations(),
                         benchmark::Counter::kIsRate);
}

void SQLiteLookups(benchmark::State& state) {
  SQLiteTable lite;
  lite.Exec("BEGIN");
  for (std::int32_t i = 1; i <= kLookups; ++i) lite.Insert(i);
  lite.Exec("COMMIT");
  std::mt19937 random(7);
  for (auto _ : state) {
    for (std::int32_t k = 0; k < kLookups; ++k) {
      sqlite3_bind_int(lite.lookup, 1, static_cast<int>(1 + random() % kLookups));
      // SQLITE_ROW means the id was found; any other result aborts, as a miss does in OursLookups.
      if (sqlite3_step(lite.lookup) != SQLITE_ROW) std::abort();
      // Columns count from 0, so 4 is _Document. The text is fetched before the reset, which makes
      // the pointer invalid.
      benchmark::DoNotOptimize(sqlite3_column_text(lite.lookup, 4));
      sqlite3_reset(lite.lookup);
    }
  }
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kLookups) * state.iterations(), benchmark::Counter::kIsRate);
}

void SQLiteDurableCommits(benchmark::State& state) {
  for (auto _ : state) {
    SQLiteTable lite;
    // With no BEGIN, SQLite runs in autocommit mode and makes each statement durable as it
    // finishes.
    for (std::int32_t i = 1; i <= kCommits; ++i) lite.Insert(i);
  }
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kCommits) * state.iterations(), benchmark::Counter::kIsRate);
}

// A pass of the bulk and commit benchmarks is long and builds its own table, so it runs once. The
// look-ups share one loaded table and leave the iteration count to the library.
BENCHMARK(OursBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SQLiteBulkInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(OursLookups)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SQLiteLookups)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursDurableCommits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SQLiteDurableCommits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
