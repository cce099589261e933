// The manual's contents queries through a server on loopback beside the same queries in a
// local session of the server's engine, over one database on disk, in the same run: the entry
// by book, chapter and page (a point query through the unique codes), an entry's children and
// the whole contents tree. Each query is taken as text as the manual sends it: prepared, run,
// every row of its result read, the statement freed; both sides count the rows and must agree.
// KVN_ROWS_SCALE=n divides the number of books for a quick run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scale.h"
#include "bench/statement_rows.h"
#include "bench/temp_folder.h"
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/clientserver/server_engine_manager.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/session/local_session_manager.h"
#include "tests/dbengine/query/select/manual_tables.h"

namespace {

using kvn::testing::ManualShape;

const ManualShape kShape{std::max(1, kvn::bench::Scaled(4)), 20, 49};
constexpr std::uint32_t kSeed = 55;
constexpr int kBatch = 50;  // queries per kind, cycled through

void Run(kvn::TKVNDatabaseManager& database, const std::string& sql) {
  std::unique_ptr<kvn::TKVNStatementManager> statement(database.PrepareStatement(sql));
  std::unique_ptr<kvn::TKVNCursor> cursor(statement->Execute());
}

// The contents table as the manual keeps it, filled with a drawn manual in one transaction.
void LoadManual(kvn::TKVNDatabaseManager& database) {
  Run(database,
      "CREATE TABLE Contents (_ID INTEGER, _Book VARCHAR(40), _Chapter VARCHAR(40), "
      "_Page VARCHAR(40), _Title VARCHAR(100), _Link INTEGER, _Sort INTEGER, _Developer BOOLEAN, "
      "UNIQUE (_Book, _Chapter, _Page), PRIMARY KEY (_ID))");
  Run(database, "CREATE INDEX Parent ON Contents (_Link, _Sort)");
  const kvn::testing::ManualTables manual = kvn::testing::DrawManual(kSeed, kShape);
  std::unique_ptr<kvn::TKVNStatementManager> insert(
      database.PrepareStatement("INSERT INTO Contents VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
  database.StartTransaction();
  for (const kvn::testing::SeedRow& row : manual.contents.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      kvn::TKVNParamValue& param = *insert->Params().Param(static_cast<std::int32_t>(c));
      if (!row[c].has_value())
        param.SetIsNull(true);
      else if (c == 7)
        param.SetAsBoolean(*row[c] == "TRUE");
      else if (c == 0 || c == 5 || c == 6)
        param.SetAsInteger(std::stoi(*row[c]));
      else
        param.SetAsString(*row[c]);
    }
    std::unique_ptr<kvn::TKVNCursor> none(insert->Execute());
  }
  database.Commit();
}

std::vector<std::string> Queries(const std::string& kind) {
  std::mt19937 random(kSeed);
  auto pick = [&](int n) { return 1 + static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int entries = kShape.books * (1 + kShape.chapters * (1 + kShape.pages));
  std::vector<std::string> queries;
  for (int i = 0; i < kBatch; ++i) {
    const std::string book = "BK" + std::to_string(pick(kShape.books));
    const std::string chapter = "CH" + std::to_string(pick(kShape.chapters));
    const std::string page = "PG" + std::to_string(pick(kShape.pages));
    if (kind == "Entry")
      queries.push_back(kvn::testing::EntryQuery(book, chapter, page).ours);
    else if (kind == "Children")
      queries.push_back(kvn::testing::ChildrenQuery(pick(entries)).ours);
    else if (i == 0)
      queries.push_back(kvn::testing::TreeQuery().ours);
  }
  return queries;
}

// A server on loopback over a configuration in a scratch folder, the manual's database on disk,
// a local session of the server's engine and a remote session of a client engine, both with
// the database open.
class Sides {
 public:
  Sides() {
    server_.Settings().SetConfigPath(folder_.Path());
    server_.ServerPort = 0;
    server_.Open();
    local_ = std::make_unique<kvn::TKVNLocalSessionManager>(&server_, false);
    local_->OpenSession("HOST:1", "Local", "");
    local_->Login("Administrator", server_.Settings().AdministratorPassword());
    kvn::TKVNDatabaseManager* configuration = local_->OpenDatabase("Configuration");
    Run(*configuration, "CREATE DATABASE Manual PATH 'manual'");
    local_->CloseDatabase(configuration);
    local_database_ = local_->OpenDatabase("Manual");
    LoadManual(*local_database_);
    remote_ = std::make_unique<kvn::TKVNRemoteSessionManager>(&client_engine_);
    remote_->Port = server_.ListeningPort();
    remote_->SetPing(false);
    remote_->OpenSession("bench:1", "Remote", "");
    remote_->Login("Administrator", server_.Settings().AdministratorPassword());
    remote_database_ = remote_->OpenDatabase("Manual");
  }
  ~Sides() {
    remote_->CloseDatabase(remote_database_);
    remote_.reset();
    local_->CloseDatabase(local_database_);
    local_.reset();
    server_.Close();
  }

  kvn::TKVNDatabaseManager& Database(bool remote) {
    return remote ? *remote_database_ : *local_database_;
  }

 private:
  kvn::bench::TempFolder folder_;
  kvn::TKVNServerEngineManager server_;
  kvn::TKVNEngineManager client_engine_;
  std::unique_ptr<kvn::TKVNLocalSessionManager> local_;
  std::unique_ptr<kvn::TKVNRemoteSessionManager> remote_;
  kvn::TKVNDatabaseManager* local_database_ = nullptr;
  kvn::TKVNDatabaseManager* remote_database_ = nullptr;
};

Sides& Shared() {
  static Sides sides;
  return sides;
}

using kvn::bench::RowsOf;

void Query(benchmark::State& state, const std::string& kind, bool remote) {
  kvn::TKVNDatabaseManager& database = Shared().Database(remote);
  const std::vector<std::string> queries = Queries(kind);
  // Both sides must find the same rows.
  for (std::size_t i = 0; i < std::min<std::size_t>(queries.size(), 5); ++i)
    if (RowsOf(database, queries[i]) != RowsOf(Shared().Database(!remote), queries[i]))
      throw std::runtime_error("the sides disagree on " + queries[i]);
  std::size_t next = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    rows += RowsOf(database, queries[next]);
    next = (next + 1) % queries.size();
  }
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

void BM_LocalEntry(benchmark::State& state) { Query(state, "Entry", false); }
void BM_RemoteEntry(benchmark::State& state) { Query(state, "Entry", true); }
void BM_LocalChildren(benchmark::State& state) { Query(state, "Children", false); }
void BM_RemoteChildren(benchmark::State& state) { Query(state, "Children", true); }
void BM_LocalTree(benchmark::State& state) { Query(state, "Tree", false); }
void BM_RemoteTree(benchmark::State& state) { Query(state, "Tree", true); }

}  // namespace

BENCHMARK(BM_LocalEntry)->Name("LocalEntry")->UseRealTime();
BENCHMARK(BM_RemoteEntry)->Name("RemoteEntry")->UseRealTime();
BENCHMARK(BM_LocalChildren)->Name("LocalChildren")->UseRealTime();
BENCHMARK(BM_RemoteChildren)->Name("RemoteChildren")->UseRealTime();
BENCHMARK(BM_LocalTree)->Name("LocalTree")->UseRealTime();
BENCHMARK(BM_RemoteTree)->Name("RemoteTree")->UseRealTime();
BENCHMARK_MAIN();
