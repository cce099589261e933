// A mixed batch of some seventy queries (tests/dbengine/query/select/mixed_queries.h: filters,
// LIKE, joins and comma joins, EXISTS, IN and correlated sub-queries, GROUP BY and HAVING,
// DISTINCT, set operators, ORDER BY) over the manual's two tables and over customers, orders
// and lines, at 20,000 and 100,000 rows, in our engine and in SQLite with the same columns,
// collations and indexes, on disk, in the same run. Each query is taken as text, prepared, run
// and read to its last row, as a client sends it (ours through a statement manager of the
// database, which keeps the validated statements of the last texts as the program's do). Before the timed runs every query's rows are
// compared with SQLite's; a disagreement ends our side's run with its error. One iteration runs
// the whole batch; the run ends with the batch's total rate over SQLite's and each query's, the
// slowest first. KVN_ROWS_SCALE=n divides the sizes for a quick run; KVN_MIXED_ONLY=a|b keeps
// only the queries whose label holds one of the texts, for profiling them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/scale.h"
#include "bench/sqlite_check.h"
#include "bench/temp_folder.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/os_file.h"
#include "tests/dbengine/query/select/answers.h"
#include "tests/dbengine/query/select/mixed_queries.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"

namespace {

using kvn::testing::MixedQuery;
using kvn::testing::SeedTable;

constexpr std::uint32_t kSeed = 118;
const int kSizes[] = {20000, 100000};

// The tables of both schemas at the size.
std::vector<SeedTable> Tables(const kvn::testing::MixedShape& shape) {
  std::vector<SeedTable> tables = kvn::testing::DrawOrders(kSeed, shape);
  kvn::testing::ManualTables manual = kvn::testing::DrawManual(kSeed, shape.manual);
  tables.push_back(std::move(manual.contents));
  tables.push_back(std::move(manual.documents));
  return tables;
}

struct OurTables {
  explicit OurTables(const std::vector<SeedTable>& tables)
      : files(&environment), session(files, folder.Path()), engine(session) {
    session.SignStorage();
    for (const SeedTable& seed : tables) {
      kvn::TKVNBaseTable* definition = kvn::testing::DefineTable(session.catalog, seed);
      auto* table = static_cast<kvn::TKVNTableManager*>(
          session.managers.OpenObject(definition, kvn::kLockShared));
      kvn::testing::FillTable(*table, *definition, seed);
    }
    engine.KeepStatements();
  }
  kvn::bench::TempFolder folder;
  kvn::TKVNEnvironment environment;
  kvn::TKVNOSFileManager files;
  kvn::testing::SessionBasis<> session;
  kvn::testing::OurEngine engine;
};

struct SQLiteTables {
  explicit SQLiteTables(const std::vector<SeedTable>& tables) {
    kvn::bench::Check(sqlite3_open((folder.Path() + "/mixed.db").c_str(), &db), db);
    for (const SeedTable& seed : tables) kvn::testing::LoadIntoSQLite(db, seed);
  }
  ~SQLiteTables() { sqlite3_close(db); }
  kvn::bench::TempFolder folder;
  sqlite3* db = nullptr;
};

// Both engines loaded at one size, the batch checked once, and each query's time per side.
struct Size {
  explicit Size(int rows) : shape(kvn::testing::MixedShapeOf(rows)), batch(kvn::testing::MixedQueries(shape)) {
    if (const char* only = std::getenv("KVN_MIXED_ONLY"); only != nullptr)
      std::erase_if(batch, [only](const MixedQuery& mixed) {
        for (std::string_view rest = only;;) {
          const std::size_t bar = rest.find('|');
          if (mixed.label.find(rest.substr(0, bar)) != std::string::npos) return false;
          if (bar == std::string_view::npos) return true;
          rest.remove_prefix(bar + 1);
        }
      });
    {
      // The drawn rows go before the check: the many small blocks they free are gathered
      // again by the C library at the next large allocation, which the check pays instead of
      // the first timed query.
      const std::vector<SeedTable> tables = Tables(shape);
      ours = std::make_unique<OurTables>(tables);
      lite = std::make_unique<SQLiteTables>(tables);
    }
    for (const MixedQuery& mixed : batch) {
      const kvn::testing::OurRows rows = ours->engine.Run(mixed.query.ours);
      const std::string problem = kvn::testing::Disagreement(
          mixed.query, kvn::testing::OurAnswer(rows.rows, rows.error),
          kvn::testing::ExpectedAnswer(lite->db, mixed.query));
      if (!problem.empty()) disagreements += mixed.label + ": " + problem + "\n";
    }
    ours_seconds.assign(batch.size(), 0);
    lite_seconds.assign(batch.size(), 0);
  }
  kvn::testing::MixedShape shape;
  std::vector<MixedQuery> batch;
  std::unique_ptr<OurTables> ours;
  std::unique_ptr<SQLiteTables> lite;
  std::string disagreements;
  std::vector<double> ours_seconds, lite_seconds;
  std::int64_t ours_runs = 0, lite_runs = 0;
};

std::map<int, std::unique_ptr<Size>> sizes;

Size& SizeOf(int rows) {
  std::unique_ptr<Size>& size = sizes[rows];
  if (size == nullptr) size = std::make_unique<Size>(rows);
  return *size;
}

using Clock = std::chrono::steady_clock;

// Runs the whole batch once per iteration, timing each query; run gives a query's row count.
template <typename Run>
void RunBatch(benchmark::State& state, std::vector<double>& seconds, std::int64_t& runs, const Size& size,
              Run run) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < size.batch.size(); ++i) {
      const Clock::time_point start = Clock::now();
      benchmark::DoNotOptimize(run(size.batch[i].query));
      seconds[i] += std::chrono::duration<double>(Clock::now() - start).count();
    }
    ++runs;
  }
  state.counters["queries/s"] = benchmark::Counter(
      static_cast<double>(runs) * static_cast<double>(size.batch.size()), benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state) {
  Size& size = SizeOf(kvn::bench::Scaled(static_cast<int>(state.range(0))));
  if (!size.disagreements.empty()) {
    std::fprintf(stderr, "%s", size.disagreements.c_str());
    state.SkipWithError("answers differ from SQLite's");
    return;
  }
  kvn::testing::OurEngine& engine = size.ours->engine;
  RunBatch(state, size.ours_seconds, size.ours_runs, size,
           [&](const kvn::testing::GeneratedQuery& query) { return engine.Step(query.ours); });
}

void SQLite(benchmark::State& state) {
  Size& size = SizeOf(kvn::bench::Scaled(static_cast<int>(state.range(0))));
  sqlite3* db = size.lite->db;
  RunBatch(state, size.lite_seconds, size.lite_runs, size,
           [&](const kvn::testing::GeneratedQuery& query) { return kvn::bench::StepAllRows(db, query.sqlite); });
}

}  // namespace

int main(int argc, char** argv) {
  for (const int rows : kSizes) {
    benchmark::RegisterBenchmark("OursMixed", Ours)->Arg(rows)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("SQLiteMixed", SQLite)->Arg(rows)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [rows, size] : sizes) {
    if (size->ours_runs == 0 || size->lite_runs == 0) continue;
    double ours = 0, lite = 0;
    struct Ratio {
      double ours_ms, lite_ms;
      const std::string* label;
    };
    std::vector<Ratio> ratios;
    for (std::size_t i = 0; i < size->batch.size(); ++i) {
      ours += size->ours_seconds[i] / static_cast<double>(size->ours_runs);
      lite += size->lite_seconds[i] / static_cast<double>(size->lite_runs);
      ratios.push_back({1e3 * size->ours_seconds[i] / static_cast<double>(size->ours_runs),
                        1e3 * size->lite_seconds[i] / static_cast<double>(size->lite_runs), &size->batch[i].label});
    }
    std::sort(ratios.begin(), ratios.end(),
              [](const Ratio& a, const Ratio& b) { return a.lite_ms / a.ours_ms < b.lite_ms / b.ours_ms; });
    std::printf("\n%d rows, %zu queries: our rate over SQLite's %.3f (goal: at least 1); ours %.2f ms, "
                "SQLite %.2f ms a batch. Each query, slowest first (ms ours, ms SQLite, rate):\n",
                rows, size->batch.size(), lite / ours, 1e3 * ours, 1e3 * lite);
    for (const Ratio& ratio : ratios)
      std::printf("  %-20s %10.3f %10.3f %8.3f\n", ratio.label->c_str(), ratio.ours_ms, ratio.lite_ms,
                  ratio.lite_ms / ratio.ours_ms);
  }
  return 0;
}
