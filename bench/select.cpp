// The manual's queries over manuals of 2,000, 20,000 and 100,000 entries (2, 20 and 100 books of
// 20 chapters of 49 pages, each page with its developer version and some with company and
// personal ones; the benchmark's argument is the number of books), in our engine
// and in SQLite with the same columns, collations and indexes (the entry's primary key, the
// unique codes, the parent index, the unique version key and a full-text index on the
// document) in the same run: the entry by book, chapter and page, an entry's children and the
// whole contents tree, a page joined to its versions, and the word search with its ORDER BY.
// Each side takes the statement as text for every query (prepared, run, every row read), as
// the manual sends them; ours prepares it through a statement manager of the database, which
// takes the validated statement kept for the same text as the program's databases do. The
// parameters are drawn from one seed, the same on both sides. Both sides count the rows they
// read and must agree. The run ends with our rate over SQLite's for each query. Our side runs
// each query twice: as a result table (the cursor of a statement asked for no live rows) and
// through a live cursor (the way the manual's query components ask for their rows), so that
// both rates stand side by side; each side's plan for the first query of each kind is printed
// after the rates. KVN_ROWS_SCALE=n divides the number of books for a quick run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scale.h"
#include "bench/sqlite_check.h"
#include "bench/temp_folder.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/os_file.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/our_engine.h"
#include "tests/dbengine/query/select/seeded_tables.h"

namespace {

using kvn::testing::ManualQuery;
using kvn::testing::ManualShape;

// 2,000, 20,000 and 100,000 entries: 2, 20 and 100 books.
const int kBooks[] = {2, 20, 100};
ManualShape ShapeOf(int books) { return {std::max(1, kvn::bench::Scaled(books)), 20, 49}; }
constexpr std::uint32_t kSeed = 55;
constexpr int kBatch = 50;    // queries per kind, cycled through
constexpr int kChecked = 5;   // of which the first are run once untimed to count their rows

// SQLite's twin of CONTAINS: the document's row among the full-text index's matches.
std::string ContainsByMatch(const std::string&, const std::string& words) {
  return "D.rowid IN (SELECT rowid FROM Words WHERE Words MATCH '" + words + "')";
}

// ---- The queries of each kind, with parameters drawn once

std::string Code(const char* level, int n) { return level + std::to_string(n); }

std::vector<ManualQuery> Queries(const std::string& kind, const ManualShape& shape) {
  std::mt19937 random(kSeed);
  auto pick = [&](int n) { return 1 + static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int entries = shape.books * (1 + shape.chapters * (1 + shape.pages));
  std::vector<ManualQuery> queries;
  for (int i = 0; i < kBatch; ++i) {
    const std::string book = Code("BK", pick(shape.books));
    const std::string chapter = Code("CH", pick(shape.chapters));
    const std::string page = Code("PG", pick(shape.pages));
    const std::string w1 = kvn::testing::kManualWords[random() % std::size(kvn::testing::kManualWords)];
    const std::string w2 = kvn::testing::kManualWords[random() % std::size(kvn::testing::kManualWords)];
    if (kind == "Entry") {
      queries.push_back(kvn::testing::EntryQuery(book, chapter, page));
      queries.back().lite = queries.back().ours;  // the order is not part of the work
    } else if (kind == "Children") {
      queries.push_back(kvn::testing::ChildrenQuery(pick(entries)));
    } else if (kind == "PageFetch") {
      queries.push_back(kvn::testing::PageFetchQuery(book, chapter, page));
    } else if (kind == "Search") {
      queries.push_back(kvn::testing::SearchQuery("D._Document CONTAINS '" + w1 + " " + w2 + "'",
                                                  ContainsByMatch("", w1 + " " + w2)));
    } else if (kind == "Tree") {
      if (i == 0) queries.push_back(kvn::testing::TreeQuery());
    }
  }
  return queries;
}

// ---- Ours

struct OurManual {
  explicit OurManual(const ManualShape& shape) : files(&environment), session(files, folder.Path()), engine(session) {
    session.SignStorage();
    const kvn::testing::ManualTables manual = kvn::testing::DrawManual(kSeed, shape);
    for (const kvn::testing::SeedTable* seed : {&manual.contents, &manual.documents}) {
      kvn::TKVNBaseTable* definition = kvn::testing::DefineTable(session.catalog, *seed);
      auto* table = static_cast<kvn::TKVNTableManager*>(
          session.managers.OpenObject(definition, kvn::kLockShared));
      kvn::testing::FillTable(*table, *definition, *seed);
    }
    engine.KeepStatements();
  }
  kvn::bench::TempFolder folder;
  kvn::TKVNEnvironment environment;
  kvn::TKVNOSFileManager files;
  kvn::testing::SessionBasis<> session;
  kvn::testing::OurEngine engine;
};

// One manual of each size on each side, made when a benchmark first needs it.
template <typename Manual>
Manual& OfSize(int books) {
  static std::map<int, std::unique_ptr<Manual>> made;
  std::unique_ptr<Manual>& manual = made[books];
  if (manual == nullptr) manual = std::make_unique<Manual>(ShapeOf(books));
  return *manual;
}

// ---- SQLite

struct SQLiteManual {
  explicit SQLiteManual(const ManualShape& shape) {
    kvn::bench::Check(sqlite3_open((folder.Path() + "/manual.db").c_str(), &db), db);
    const kvn::testing::ManualTables manual = kvn::testing::DrawManual(kSeed, shape);
    kvn::testing::LoadIntoSQLite(db, manual.contents);
    kvn::testing::LoadIntoSQLite(db, manual.documents);
    kvn::testing::SQLiteExec(db, "CREATE VIRTUAL TABLE Words USING fts5(_Document, content='Documents', "
                                 "content_rowid='rowid')");
    kvn::testing::SQLiteExec(db, "INSERT INTO Words(Words) VALUES('rebuild')");
  }
  ~SQLiteManual() { sqlite3_close(db); }
  // The text prepared, every row stepped through and its values read.
  std::int64_t Run(const std::string& text) {
    return kvn::bench::StepAllRows(db, text);
  }
  kvn::bench::TempFolder folder;
  sqlite3* db = nullptr;
};

// Rows read per kind by each side, compared at the end.
std::map<std::string, std::int64_t> our_rows, lite_rows;

void RunOurs(benchmark::State& state, const std::string& kind, bool live) {
  const int books = static_cast<int>(state.range(0));
  const std::vector<ManualQuery> queries = Queries(kind, ShapeOf(books));
  OurManual& ours = OfSize<OurManual>(books);
  // One untimed pass counts the rows and stops at the first error.
  std::int64_t rows = 0, runs = 0;
  for (std::size_t i = 0; i < queries.size() && i < kChecked; ++i) {
    const kvn::testing::OurRows answer = ours.engine.Run(queries[i].ours, live);
    if (!answer.error.empty()) {
      state.SkipWithError(answer.error.c_str());
      return;
    }
    rows += static_cast<std::int64_t>(answer.rows.size());
  }
  our_rows[(live ? "Live" : "") + kind + "/" + std::to_string(books)] = rows;
  for (auto _ : state) {
    const ManualQuery& query = queries[static_cast<std::size_t>(runs++ % static_cast<std::int64_t>(queries.size()))];
    benchmark::DoNotOptimize(ours.engine.Step(query.ours, live));
  }
  state.counters["queries/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}

void RunSQLite(benchmark::State& state, const std::string& kind) {
  const int books = static_cast<int>(state.range(0));
  const std::vector<ManualQuery> queries = Queries(kind, ShapeOf(books));
  SQLiteManual& lite = OfSize<SQLiteManual>(books);
  std::int64_t rows = 0, runs = 0;
  for (std::size_t i = 0; i < queries.size() && i < kChecked; ++i) rows += lite.Run(queries[i].lite);
  lite_rows[kind + "/" + std::to_string(books)] = rows;
  for (auto _ : state) {
    const ManualQuery& query = queries[static_cast<std::size_t>(runs++ % static_cast<std::int64_t>(queries.size()))];
    benchmark::DoNotOptimize(lite.Run(query.lite));
  }
  state.counters["queries/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}

// Keeps each run's rate, so that the ratios can be printed after the table.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto found = run.counters.find("queries/s");
      if (found != run.counters.end())
        rates[run.run_name.function_name + "/" + run.run_name.args] = found->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

const char* const kKinds[] = {"Entry", "Children", "Tree", "PageFetch", "Search"};

}  // namespace

int main(int argc, char** argv) {
  for (const int books : kBooks) {
    for (const char* kind : kKinds) {
      const std::string name = kind;
      benchmark::RegisterBenchmark(("Ours" + name).c_str(), [name](benchmark::State& s) { RunOurs(s, name, false); })
          ->Arg(books)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("OursLive" + name).c_str(), [name](benchmark::State& s) { RunOurs(s, name, true); })
          ->Arg(books)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("SQLite" + name).c_str(), [name](benchmark::State& s) { RunSQLite(s, name); })
          ->Arg(books)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nOur rate over SQLite's (goal: at least 1), result table and live cursor:\n");
  for (const int books : kBooks) {
    const int entries = ShapeOf(books).books * (1 + 20 * (1 + 49));
    for (const char* kind : kKinds) {
      const std::string name = kind, size = "/" + std::to_string(books);
      const double ours = reporter.rates["Ours" + name + size], live = reporter.rates["OursLive" + name + size];
      const double lite = reporter.rates["SQLite" + name + size];
      if (lite > 0) std::printf("  %-10s %7d entries %8.3f %8.3f\n", kind, entries, ours / lite, live / lite);
      for (const std::string& side : {name + size, "Live" + name + size})
        if (our_rows.count(side) != 0 && lite_rows.count(name + size) != 0 && our_rows[side] != lite_rows[name + size])
          std::printf("  %-14s rows differ: ours %lld, SQLite %lld\n", side.c_str(),
                      static_cast<long long>(our_rows[side]), static_cast<long long>(lite_rows[name + size]));
    }
  }
  // The plans behind the figures: each side's for the first query of each kind on the largest
  // manual measured, so that a rate is read knowing whether both sides seek or scan.
  for (auto books = std::rbegin(kBooks); books != std::rend(kBooks); ++books) {
    const std::string size = "/" + std::to_string(*books);
    bool shown = false;
    for (const char* kind : kKinds) {
      if (reporter.rates[std::string("Ours") + kind + size] <= 0 || reporter.rates[std::string("SQLite") + kind + size] <= 0)
        continue;
      shown = true;
      const ManualQuery query = Queries(kind, ShapeOf(*books)).front();
      OurManual& ours = OfSize<OurManual>(*books);
      std::printf("\n%s plans: %s\n-- ours, result table:\n%s\n-- ours, live cursor:\n%s\n-- SQLite:\n%s",
                  kind, query.ours.c_str(), ours.engine.Plan(query.ours, false).c_str(),
                  ours.engine.Plan(query.ours, true).c_str(),
                  kvn::bench::QueryPlan(OfSize<SQLiteManual>(*books).db, query.lite).c_str());
    }
    if (shown) break;
  }
  return 0;
}
