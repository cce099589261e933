// The manual on a server under load: a pagewell-server process on loopback holds a drawn manual
// of about 20,000 entries with their page versions; 32 clients, each with its own session,
// browse it (an entry by its codes, an entry's children, a page's versions) and search its
// words for a bounded time while 4 more post page versions. Each operation is one statement,
// prepared, run and every row of it read, as the manual's viewer does. The yardstick is one
// client alone running the same mix on the same server just before, for a shorter time.
//
// The program's figures: the median and 99th-percentile time of an operation, and the time
// per operation over all clients (one over the operations per second). Its counters add the
// operations per second, errors, posts with the median and 99th-percentile time of a post,
// posts lost (posted but not found afterwards) and the server's resident memory after a
// warm-up, halfway, at the end, once the clients have gone, and once the clients of a second,
// shorter run of the same load have gone too;
// it fails when an operation failed, a post was lost or the server's memory grew by more than
// a twentieth with the second run. Memory is read once it has settled (the server frees a
// session after its client has gone). Even then resident memory is not live memory: the
// allocator keeps freed memory for the next peak (one pool per busy thread) and the block
// cache fills with the posts' pages, so it may rise with the first run without anything
// being held. A second run of the same load reuses all of that; what the sessions kept would
// grow with it again.
//   PAGEWELL_LOAD_SECONDS  length of the run under load (60 by default; the yardstick runs a
//                          tenth of it, at least 2 s)
//   KVN_ROWS_SCALE=n       divides the number of books for a quick run
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/scale.h"
#include "bench/statement_rows.h"
#include "bench/temp_folder.h"
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/param_values.h"
#include "dbengine/session/local_database_manager.h"
#include "tests/dbengine/query/select/manual_tables.h"
#include "tests/dbengine/query/select/seeded_tables.h"
#include "tests/dbengine/session/session_test_support.h"
#include "tests/support/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvn::testing::ManualShape;

// 20 books of 20 chapters of 49 pages: 20,020 entries.
const ManualShape kShape{std::max(1, kvn::bench::Scaled(20)), 20, 49};
constexpr std::uint32_t kSeed = 122;
constexpr int kBrowsers = 32;
constexpr int kPosters = 4;

int Entries() { return kShape.books * (1 + kShape.chapters * (1 + kShape.pages)); }

double LoadSeconds() {
  const char* text = std::getenv("PAGEWELL_LOAD_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 60.0;
  return seconds > 0 ? seconds : 60.0;
}

// The configuration folder with the database Manual in "manual", filled with the drawn manual.
void MakeManual(const std::string& folder) {
  kvn::TKVNEngineManager engine;
  engine.Settings().SetConfigPath(folder);
  kvn::TKVNLocalSessionManager session(&engine, false);
  session.OpenSession("HOST:1", "Setup", "");
  session.Login("Administrator", kvn::testing::kAdminPassword);
  kvn::TKVNDatabaseContainer* entry = kvn::testing::AddDatabase(session, "Manual", session.CurrentUser());
  session.ConfigManager()->BeginUpdate();
  entry->SetPath("manual");
  session.ConfigManager()->EndUpdate();
  auto& database = dynamic_cast<kvn::TKVNLocalDatabaseManager&>(*session.OpenDatabase("Manual", kvn::kOpenShared));
  const kvn::testing::ManualTables manual = kvn::testing::DrawManual(kSeed, kShape);
  database.CatalogManager()->BeginUpdate();
  for (const kvn::testing::SeedTable* seed : {&manual.contents, &manual.documents})
    kvn::testing::DefineTable(*database.Catalog(), *seed)->GrantAllPrivileges(session.CurrentUser(), session.CurrentUser());
  database.CatalogManager()->EndUpdate();
  for (const kvn::testing::SeedTable* seed : {&manual.contents, &manual.documents}) {
    kvn::TKVNBaseTable* definition = database.Catalog()->FindBaseTable(nullptr, seed->name, false, true, nullptr);
    auto* table =
        static_cast<kvn::TKVNTableManager*>(database.TableManagers().OpenObject(definition, kvn::kLockShared));
    kvn::testing::FillTable(*table, *definition, *seed);
    table->Close(false, true);
  }
}

// One program's session on the server with the manual open.
class Client {
 public:
  Client(kvn::TKVNEngineManager& engine, int port, int number) : session_(&engine) {
    session_.Port = port;
    session_.SetPing(false);
    session_.OpenSession("bench:" + std::to_string(number), "Client" + std::to_string(number), "");
    session_.Login("Administrator", kvn::testing::kAdminPassword);
    database_ = session_.OpenDatabase("Manual");
  }
  ~Client() {
    session_.CloseDatabase(database_);
    session_.Logout();
    session_.CloseSession();
  }
  kvn::TKVNDatabaseManager& Database() { return *database_; }

 private:
  kvn::TKVNRemoteSessionManager session_;
  kvn::TKVNDatabaseManager* database_ = nullptr;
};

using kvn::bench::RowsOf;

// One browsing or searching step, drawn: four in ten an entry by its codes, three its
// children, two a page's versions, one a search for two words.
std::string DrawStep(std::mt19937& random) {
  auto pick = [&](int n) { return 1 + static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int kind = static_cast<int>(random() % 10);
  if (kind < 4)
    return kvn::testing::EntryQuery("BK" + std::to_string(pick(kShape.books)), "CH" + std::to_string(pick(kShape.chapters)),
                                    "PG" + std::to_string(pick(kShape.pages)))
        .ours;
  if (kind < 7) return kvn::testing::ChildrenQuery(pick(Entries())).ours;
  if (kind < 9)
    return "SELECT * FROM Documents WHERE _fkContents = " + std::to_string(pick(Entries())) +
           " AND (_fkUser = 'wuz' OR _fkUser = '!' OR _fkUser = '&')";
  const auto word = [&] { return std::string(kvn::testing::kManualWords[random() % std::size(kvn::testing::kManualWords)]); };
  return kvn::testing::SearchQuery("D._Document CONTAINS '" + word() + " " + word() + "'", "").ours;
}

struct Tally {
  std::vector<double> latencies_ms;
  std::vector<double> post_latencies_ms;  // the posts' alone as well
  std::int64_t errors = 0;
  std::int64_t posts = 0;
};

void Browse(Client& client, std::uint32_t seed, Clock::time_point until, Tally& tally) {
  std::mt19937 random(seed);
  while (Clock::now() < until) {
    const std::string step = DrawStep(random);
    const Clock::time_point start = Clock::now();
    try {
      RowsOf(client.Database(), step);
      tally.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    } catch (const std::exception&) {
      ++tally.errors;
    }
  }
}

// Posts versions of its own user key "P<poster>_<n>" to drawn entries, one statement each.
void Post(Client& client, int poster, Clock::time_point until, Tally& tally) {
  std::mt19937 random(kSeed + 1000 + static_cast<std::uint32_t>(poster));
  std::unique_ptr<kvn::TKVNStatementManager> insert(
      client.Database().PrepareStatement("INSERT INTO Documents (_fkContents, _fkUser, _Document) VALUES (?, ?, ?)"));
  while (Clock::now() < until) {
    const std::string user = "P" + std::to_string(poster) + "_" + std::to_string(tally.posts);
    const Clock::time_point start = Clock::now();
    try {
      insert->Params().Param(0)->SetAsInteger(1 + static_cast<int>(random() % static_cast<unsigned>(Entries())));
      insert->Params().Param(1)->SetAsString(user);
      insert->Params().Param(2)->SetAsString("An edit posted as " + user + " while others browse.");
      std::unique_ptr<kvn::TKVNCursor> none(insert->Execute());
      ++tally.posts;
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      tally.latencies_ms.push_back(ms);
      tally.post_latencies_ms.push_back(ms);
    } catch (const std::exception&) {
      ++tally.errors;
    }
  }
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

struct Figures {
  double p50_ms = 0, p99_ms = 0, per_second = 0;
  double post_p50_ms = 0, post_p99_ms = 0;
  std::int64_t operations = 0, errors = 0, posts = 0, lost_posts = 0;
  // The server's resident memory after the warm-up, halfway through the run, at its end, once
  // the clients have gone and once those of the second run have gone.
  long rss_before_kb = 0, rss_half_kb = 0, rss_end_kb = 0, rss_after_kb = 0, rss_again_kb = 0;
};

Figures Summarise(const std::vector<Tally>& tallies, double seconds) {
  Figures figures;
  std::vector<double> all, posts;
  for (const Tally& tally : tallies) {
    all.insert(all.end(), tally.latencies_ms.begin(), tally.latencies_ms.end());
    posts.insert(posts.end(), tally.post_latencies_ms.begin(), tally.post_latencies_ms.end());
    figures.errors += tally.errors;
    figures.posts += tally.posts;
  }
  figures.operations = static_cast<std::int64_t>(all.size());
  figures.p50_ms = Percentile(all, 0.50);
  figures.p99_ms = Percentile(all, 0.99);
  figures.post_p50_ms = Percentile(posts, 0.50);
  figures.post_p99_ms = Percentile(posts, 0.99);
  figures.per_second = static_cast<double>(all.size()) / seconds;
  return figures;
}

// The server's resident memory once it has stopped falling for a second (ten seconds at
// most): a client leaves by a logout that is not answered, and the server frees its session
// only after it has gone, so memory read at once still holds the sessions being freed.
long SettledResidentKB(const pw::testing::ServerProcess& server) {
  long last = server.ResidentKB();
  int steady = 0;
  for (const Clock::time_point until = Clock::now() + std::chrono::seconds(10); steady < 4 && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const long now = server.ResidentKB();
    steady = now >= last - last / 100 ? steady + 1 : 0;
    last = std::min(last, now);
  }
  return last;
}

// The server, the yardstick's run of one client alone and the run under load.
struct Runs {
  Runs() {
    MakeManual(folder.Path());
    pw::testing::ServerProcess server(PAGEWELL_SERVER_PROGRAM);
    if (!server.Start(folder.Path(), 0)) throw std::runtime_error("the server did not start");
    const double seconds = LoadSeconds();
    {
      Client alone(engine, server.Port(), 0);
      std::vector<Tally> tally(1);
      const double alone_seconds = std::max(2.0, seconds / 10);
      Browse(alone, kSeed, Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(alone_seconds)), tally[0]);
      one = Summarise(tally, alone_seconds);
    }
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kBrowsers + kPosters; ++i) clients.push_back(std::make_unique<Client>(engine, server.Port(), i + 1));
    // A short warm-up of every client, so that the memory compared is that of a server in use.
    std::vector<Tally> warm(clients.size());
    RunAll(clients, Clock::now() + std::chrono::seconds(2), warm, [] {});
    const long rss_before = server.ResidentKB();
    std::vector<Tally> tallies(clients.size());
    const Clock::time_point start = Clock::now();
    const Clock::duration run = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    long rss_half = 0;
    RunAll(clients, start + run, tallies, [&] {
      std::this_thread::sleep_until(start + run / 2);
      rss_half = server.ResidentKB();
    });
    const long rss_end = server.ResidentKB();
    clients.clear();
    Figures figures = Summarise(tallies, seconds);
    const Figures warmed = Summarise(warm, 2);
    figures.errors += warmed.errors;
    figures.posts += warmed.posts;
    {
      Client checker(engine, server.Port(), 99);
      const std::int64_t found = RowsOf(checker.Database(), "SELECT _fkUser FROM Documents WHERE _fkUser LIKE 'P%'");
      figures.lost_posts = figures.posts - found;
    }
    figures.rss_before_kb = rss_before;
    figures.rss_half_kb = rss_half;
    figures.rss_end_kb = rss_end;
    figures.rss_after_kb = SettledResidentKB(server);
    {
      // The second run: as many new clients, the same mix, half as long.
      for (int i = 0; i < kBrowsers + kPosters; ++i)
        clients.push_back(std::make_unique<Client>(engine, server.Port(), i + 1));
      std::vector<Tally> again(clients.size());
      RunAll(clients, Clock::now() + run / 2, again, [] {}, kPosters);
      clients.clear();
      figures.errors += Summarise(again, seconds / 2).errors;
    }
    figures.rss_again_kb = SettledResidentKB(server);
    loaded = figures;
    std::printf("manual server: %d clients browsing and searching, %d posting, %.0f s: %.1f operations/s, p50 %.2f ms, "
                "p99 %.2f ms, %lld errors, %lld posts (p50 %.2f ms, p99 %.2f ms), %lld lost, server memory %ld KB after the warm-up, %ld KB halfway, "
                "%ld KB at the end, %ld KB after, %ld KB after a second run\n",
                kBrowsers, kPosters, seconds, loaded.per_second, loaded.p50_ms, loaded.p99_ms,
                static_cast<long long>(loaded.errors), static_cast<long long>(loaded.posts), loaded.post_p50_ms,
                loaded.post_p99_ms, static_cast<long long>(loaded.lost_posts), loaded.rss_before_kb, loaded.rss_half_kb, loaded.rss_end_kb,
                loaded.rss_after_kb, loaded.rss_again_kb);
    std::fflush(stdout);
  }

  // Runs every client on a thread of its own until the time, while this thread runs meanwhile;
  // the posters are numbered from the first poster on, so that another run posts under keys
  // of its own.
  template <typename Meanwhile>
  static void RunAll(std::vector<std::unique_ptr<Client>>& clients, Clock::time_point until, std::vector<Tally>& tallies,
                     Meanwhile meanwhile, int first_poster = 0) {
    std::vector<std::thread> threads;
    for (int i = 0; i < static_cast<int>(clients.size()); ++i) {
      Client& client = *clients[static_cast<std::size_t>(i)];
      Tally& tally = tallies[static_cast<std::size_t>(i)];
      if (i < kBrowsers)
        threads.emplace_back([&client, &tally, until, i] { Browse(client, kSeed + static_cast<std::uint32_t>(i), until, tally); });
      else
        threads.emplace_back([&client, &tally, until, i, first_poster] {
          Post(client, first_poster + i - kBrowsers, until, tally);
        });
    }
    meanwhile();
    for (std::thread& thread : threads) thread.join();
  }

  kvn::bench::TempFolder folder;
  kvn::TKVNEngineManager engine;
  Figures one, loaded;
};

Runs& Shared() {
  static Runs runs;
  return runs;
}

void Report(benchmark::State& state, const Figures& figures, double ms) {
  for (auto _ : state) state.SetIterationTime(ms / 1000.0);
  state.counters["ops_per_s"] = figures.per_second;
  state.counters["p50_ms"] = figures.p50_ms;
  state.counters["p99_ms"] = figures.p99_ms;
  state.counters["errors"] = static_cast<double>(figures.errors);
  state.counters["posts"] = static_cast<double>(figures.posts);
  state.counters["post_p50_ms"] = figures.post_p50_ms;
  state.counters["post_p99_ms"] = figures.post_p99_ms;
  state.counters["lost_posts"] = static_cast<double>(figures.lost_posts);
  state.counters["rss_before_kb"] = static_cast<double>(figures.rss_before_kb);
  state.counters["rss_half_kb"] = static_cast<double>(figures.rss_half_kb);
  state.counters["rss_end_kb"] = static_cast<double>(figures.rss_end_kb);
  state.counters["rss_after_kb"] = static_cast<double>(figures.rss_after_kb);
  state.counters["rss_again_kb"] = static_cast<double>(figures.rss_again_kb);
  if (figures.errors > 0 || figures.lost_posts != 0)
    state.SkipWithError("operations failed or posts were lost under load");
  else if (figures.rss_after_kb > 0 && figures.rss_again_kb > figures.rss_after_kb + figures.rss_after_kb / 20)
    state.SkipWithError("the server kept memory after the run");
}

void BM_LoadP50(benchmark::State& state) { Report(state, Shared().loaded, Shared().loaded.p50_ms); }
void BM_LoadP99(benchmark::State& state) { Report(state, Shared().loaded, Shared().loaded.p99_ms); }
void BM_LoadPerOperation(benchmark::State& state) {
  Report(state, Shared().loaded, 1000.0 / std::max(Shared().loaded.per_second, 1e-9));
}
void BM_AloneP50(benchmark::State& state) { Report(state, Shared().one, Shared().one.p50_ms); }
void BM_AloneP99(benchmark::State& state) { Report(state, Shared().one, Shared().one.p99_ms); }
void BM_AlonePerOperation(benchmark::State& state) {
  Report(state, Shared().one, 1000.0 / std::max(Shared().one.per_second, 1e-9));
}

}  // namespace

BENCHMARK(BM_LoadP50)->Name("UnderLoad/p50")->Iterations(1)->UseManualTime();
BENCHMARK(BM_LoadP99)->Name("UnderLoad/p99")->Iterations(1)->UseManualTime();
BENCHMARK(BM_LoadPerOperation)->Name("UnderLoad/per_operation")->Iterations(1)->UseManualTime();
BENCHMARK(BM_AloneP50)->Name("OneClient/p50")->Iterations(1)->UseManualTime();
BENCHMARK(BM_AloneP99)->Name("OneClient/p99")->Iterations(1)->UseManualTime();
BENCHMARK(BM_AlonePerOperation)->Name("OneClient/per_operation")->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
