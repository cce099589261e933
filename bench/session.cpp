// Opening the manual: connect a local session, open the manual's database and run its first
// query (the entry by book, chapter and page, every row read), over a drawn manual of about
// 2,000 entries with their documents on disk; SQLite opens the same rows from its own file in
// the same run and runs the same query.
//   Cold:  a new engine each time: engine start, session connect and login, database open,
//          query.
//   Warm:  the engine already running: session connect and login, database open, query.
//   Query: the database already open: the query alone.
// SQLite's Cold and Warm both open a new connection (its cache lives with the connection);
// its Query runs on an open one. Closing is left out of every timing. Both sides count the
// query's rows and must agree. The goal for ours is under 50 ms cold.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scale.h"
#include "bench/sqlite_check.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/seeded_tables.h"
#include "tests/dbengine/session/session_test_support.h"

namespace {

using kvn::TKVNEngineManager;
using kvn::TKVNLocalDatabaseManager;
using kvn::TKVNLocalSessionManager;
using kvn::testing::ManualShape;

const ManualShape kShape{std::max(1, kvn::bench::Scaled(10)), 10, 20};
constexpr std::uint32_t kSeed = 77;

// The entry the manual opens on first.
const kvn::testing::ManualQuery& FirstQuery() {
  static const kvn::testing::ManualQuery query = kvn::testing::EntryQuery("BK1", "CH2", "PG3");
  return query;
}

// The configuration folder with the database Manual in "manual", and SQLite's file beside it.
struct ManualOnDisk {
  ManualOnDisk() {
    TKVNEngineManager engine;
    engine.Settings().SetConfigPath(folder.Path());
    TKVNLocalSessionManager session(&engine, false);
    session.OpenSession("HOST:1", "Setup", "");
    session.Login("Administrator", kvn::testing::kAdminPassword);
    kvn::TKVNDatabaseContainer* entry =
        kvn::testing::AddDatabase(session, "Manual", session.CurrentUser());
    session.ConfigManager()->BeginUpdate();
    entry->SetPath("manual");
    session.ConfigManager()->EndUpdate();
    auto& database =
        dynamic_cast<TKVNLocalDatabaseManager&>(*session.OpenDatabase("Manual", kvn::kOpenShared));
    const kvn::testing::ManualTables manual = kvn::testing::DrawManual(kSeed, kShape);
    const std::vector<kvn::testing::SeedTable> seeds = {manual.contents, manual.documents};
    database.CatalogManager()->BeginUpdate();
    for (const kvn::testing::SeedTable& seed : seeds)
      kvn::testing::DefineTable(*database.Catalog(), seed)
          ->GrantAllPrivileges(session.CurrentUser(), session.CurrentUser());
    database.CatalogManager()->EndUpdate();

    const std::string lite_file = folder.Path() + "/manual.sqlite";
    kvn::bench::Check(sqlite3_open(lite_file.c_str(), &lite), lite);
    for (const kvn::testing::SeedTable& seed : seeds) {
      kvn::TKVNBaseTable* definition =
          database.Catalog()->FindBaseTable(nullptr, seed.name, false, true, nullptr);
      auto* table = static_cast<kvn::TKVNTableManager*>(
          database.TableManagers().OpenObject(definition, kvn::kLockShared));
      kvn::testing::FillTable(*table, *definition, seed);
      table->Close(false, true);
      kvn::testing::LoadIntoSQLite(lite, seed);
    }
    sqlite3_close(lite);
    lite = nullptr;
    lite_path = lite_file;
  }

  kvn::testing::TempFolder folder;
  std::string lite_path;
  sqlite3* lite = nullptr;
};

ManualOnDisk& Manual() {
  static ManualOnDisk manual;
  return manual;
}

// One engine and one of its sessions, logged in with the manual's database open.
struct OpenManual {
  explicit OpenManual(TKVNEngineManager* running = nullptr) {
    if (running == nullptr) {
      own_engine = std::make_unique<TKVNEngineManager>();
      own_engine->Settings().SetConfigPath(Manual().folder.Path());
      running = own_engine.get();
    }
    session = std::make_unique<TKVNLocalSessionManager>(running, false);
    session->OpenSession("HOST:2", "Viewer", "");
    session->Login("Administrator", kvn::testing::kAdminPassword);
    database = &dynamic_cast<TKVNLocalDatabaseManager&>(
        *session->OpenDatabase("Manual", kvn::kOpenShared));
  }
  // Prepared, run, every row read; the number of rows.
  std::int64_t Run(const std::string& text) {
    std::unique_ptr<kvn::TKVNStatementManager> statement(database->PrepareStatement(text));
    std::unique_ptr<kvn::TKVNCursor> cursor(statement->Execute());
    return cursor != nullptr ? static_cast<std::int64_t>(kvn::testing::Rows(*cursor).size()) : 0;
  }

  std::unique_ptr<TKVNEngineManager> own_engine;
  std::unique_ptr<TKVNLocalSessionManager> session;
  TKVNLocalDatabaseManager* database = nullptr;
};

// SQLite's connection to the same rows.
struct LiteManual {
  LiteManual() {
    kvn::bench::Check(sqlite3_open_v2(Manual().lite_path.c_str(), &db, SQLITE_OPEN_READWRITE,
                                      nullptr),
                      db);
  }
  ~LiteManual() { sqlite3_close(db); }
  std::int64_t Run(const std::string& text) {
    return kvn::bench::StepAllRows(db, text);
  }
  sqlite3* db = nullptr;
};

std::int64_t our_rows = -1;
std::int64_t lite_rows = -1;

void Agree(benchmark::State& state) {
  if (our_rows >= 0 && lite_rows >= 0 && our_rows != lite_rows)
    state.SkipWithError("the two engines read different rows");
}

void OursCold(benchmark::State& state) {
  Manual();
  for (auto _ : state) {
    auto open = std::make_unique<OpenManual>();
    our_rows = open->Run(FirstQuery().ours);
    state.PauseTiming();
    open.reset();
    state.ResumeTiming();
  }
  Agree(state);
}

void OursWarm(benchmark::State& state) {
  Manual();
  TKVNEngineManager engine;
  engine.Settings().SetConfigPath(Manual().folder.Path());
  // The engine has served the manual once before.
  OpenManual(&engine).Run(FirstQuery().ours);
  for (auto _ : state) {
    auto open = std::make_unique<OpenManual>(&engine);
    our_rows = open->Run(FirstQuery().ours);
    state.PauseTiming();
    open.reset();
    state.ResumeTiming();
  }
  Agree(state);
}

void OursQuery(benchmark::State& state) {
  OpenManual open;
  for (auto _ : state) our_rows = open.Run(FirstQuery().ours);
  Agree(state);
}

void SQLiteOpenAndQuery(benchmark::State& state) {
  Manual();
  for (auto _ : state) {
    auto lite = std::make_unique<LiteManual>();
    lite_rows = lite->Run(FirstQuery().lite);
    state.PauseTiming();
    lite.reset();
    state.ResumeTiming();
  }
  Agree(state);
}

void SQLiteCold(benchmark::State& state) { SQLiteOpenAndQuery(state); }
void SQLiteWarm(benchmark::State& state) { SQLiteOpenAndQuery(state); }

void SQLiteQuery(benchmark::State& state) {
  Manual();
  LiteManual lite;
  for (auto _ : state) lite_rows = lite.Run(FirstQuery().lite);
  Agree(state);
}

}  // namespace

BENCHMARK(OursCold)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLiteCold)->Unit(benchmark::kMillisecond);
BENCHMARK(OursWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLiteWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(OursQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLiteQuery)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
