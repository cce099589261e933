// One index of 1,000,000 random 16-byte keys (each with its own row ID), three ways in one run:
// our index file (a normal index over a fixed 16-byte column, 4 KB pages), SQLite (a table
// without row IDs keyed on the key and the row number, in a file: one tree, as ours is), and
// std::multimap. Each side inserts the keys in random order inside one transaction, looks every
// key up once in another random order, scans the whole index in key order, and deletes every
// key in random order (the look-ups, the scan and the deletes each in one transaction too).
// Both files use 4 KB pages, a 256 MB cache and no flush to disk at commit, so neither waits for
// the disk and both write their pages to the file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/os_file.h"
#include "dbengine/storage/index_file.h"
#include "tests/dbengine/storage/index_file_double.h"

namespace {

constexpr std::int32_t kKeys = 1000000;
constexpr std::int32_t kKeyBytes = 16;
constexpr std::int32_t kPageBytes = 4096;
constexpr std::int32_t kCacheBytes = 256 * 1024 * 1024;

using Key = std::array<std::uint8_t, kKeyBytes>;

// Keys i = 0 .. kKeys - 1 carry row ID and row number i + 1.
const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = [] {
    std::vector<Key> made(kKeys);
    std::mt19937_64 random(104);
    for (Key& key : made)
      for (std::size_t i = 0; i < key.size(); i += 8) {
        const std::uint64_t bits = random();
        std::memcpy(key.data() + i, &bits, 8);
      }
    return made;
  }();
  return keys;
}

// The key numbers in a random order of its own per use.
std::vector<std::int32_t> Order(unsigned seed) {
  std::vector<std::int32_t> order(kKeys);
  for (std::int32_t i = 0; i < kKeys; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  return order;
}

using Folder = kvn::bench::TempFolder;

// Each side's phases are kept out of line, so that a profile shows them apart.

// --- ours -----------------------------------------------------------------------------------

class OurIndex {
 public:
  OurIndex() : table_(files_, folder_.Path()) {
    kvn::TKVNIndexKeyLayout& layout = table_.Layouts.emplace_back();
    layout.Name = "ByKey";
    layout.AddPart("Key", kvn::kTypeBytes, kvn::kSubTypeFixed, kKeyBytes, kKeyBytes, 0, false);
    table_.BlockBytes = kPageBytes;
    table_.BufferBytes = kCacheBytes;
    table_.HeldLocks = kvn::LockHeldBit(2);  // changes under the table's exclusive lock
    file_ = std::make_unique<kvn::TKVNIndexManager>(&table_);
    file_->OpenFile();
    navigator_ = std::make_unique<kvn::TKVNIndexNavigator>(file_.get(), 0);
    search_ = std::make_unique<kvn::TKVNContainedIndexKeyValues>(&layout);
  }

  [[gnu::noinline]] void InsertAll(const std::vector<std::int32_t>& order) {
    file_->StartTransaction();
    for (std::int32_t i : order) {
      bool refreshed = false;
      if (!navigator_->InsertKey(Search(i), i + 1, refreshed)) std::abort();
    }
    file_->CommitTransaction(false, false);
  }
  [[gnu::noinline]] std::int64_t LookUpAll(const std::vector<std::int32_t>& order) {
    std::int64_t sum = 0;
    for (std::int32_t i : order) {
      bool refreshed = false;
      if (navigator_->FindRow(Search(i), 0, refreshed, false) != 0) std::abort();
      sum += navigator_->GetCurrentRow();
    }
    return sum;
  }
  [[gnu::noinline]] std::int64_t ScanAll() {
    std::int64_t sum = 0;
    std::int32_t count = 0;
    bool stop = false;
    if (navigator_->First()) {
      do {
        sum += navigator_->GetCurrentRow();
        ++count;
      } while (navigator_->Next(stop));
    }
    if (count != kKeys) std::abort();
    return sum;
  }
  [[gnu::noinline]] void DeleteAll(const std::vector<std::int32_t>& order) {
    file_->StartTransaction();
    for (std::int32_t i : order) {
      bool refreshed = false;
      if (!navigator_->DeleteKey(Search(i), refreshed)) std::abort();
    }
    file_->CommitTransaction(false, false);
    if (file_->Entry(0).Root != 0) std::abort();
  }

 private:
  kvn::TKVNKeyValues& Search(std::int32_t i) {
    const Key& key = Keys()[static_cast<std::size_t>(i)];
    bytes_.assign(key.begin(), key.end());
    search_->At(0).SetAsBytes(bytes_);
    search_->SetRowID(i + 1);
    return *search_;
  }

  Folder folder_;
  kvn::TKVNEnvironment environment_;
  kvn::TKVNOSFileManager files_{&environment_};
  kvn::testing::IndexTable table_;
  std::unique_ptr<kvn::TKVNIndexManager> file_;
  std::unique_ptr<kvn::TKVNIndexNavigator> navigator_;
  std::unique_ptr<kvn::TKVNContainedIndexKeyValues> search_;
  kvn::TKVNBytes bytes_;
};

// --- SQLite ---------------------------------------------------------------------------------

void Check(bool ok, sqlite3* db) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

class SQLiteIndex {
 public:
  SQLiteIndex() {
    Check(sqlite3_open((folder_.Path() + "/bench.db").c_str(), &db_) == SQLITE_OK, db_);
    Exec("PRAGMA page_size=" + std::to_string(kPageBytes));
    Exec("PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024));
    Exec("PRAGMA synchronous=OFF");
    // Ours works under the table's exclusive lock; so does SQLite, keeping its cache between
    // transactions.
    Exec("PRAGMA locking_mode=EXCLUSIVE");
    // Ours keeps each key with its row ID and row number in one tree, and finds and deletes an
    // entry by key and row ID: so does this table, its one tree ordered by key and row.
    Exec("CREATE TABLE t(k BLOB NOT NULL, r INTEGER NOT NULL, PRIMARY KEY(k, r)) WITHOUT ROWID");
    insert_ = Prepare("INSERT INTO t(k, r) VALUES (?, ?)");
    find_ = Prepare("SELECT r FROM t WHERE k = ?");
    scan_ = Prepare("SELECT r FROM t ORDER BY k, r");
    delete_ = Prepare("DELETE FROM t WHERE k = ? AND r = ?");
  }
  ~SQLiteIndex() {
    for (sqlite3_stmt* statement : {insert_, find_, scan_, delete_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  [[gnu::noinline]] void InsertAll(const std::vector<std::int32_t>& order) {
    Exec("BEGIN");
    for (std::int32_t i : order) {
      BindKey(insert_, 1, i);
      sqlite3_bind_int(insert_, 2, i + 1);
      Check(sqlite3_step(insert_) == SQLITE_DONE, db_);
      sqlite3_reset(insert_);
    }
    Exec("COMMIT");
  }
  [[gnu::noinline]] std::int64_t LookUpAll(const std::vector<std::int32_t>& order) {
    std::int64_t sum = 0;
    Exec("BEGIN");
    for (std::int32_t i : order) {
      BindKey(find_, 1, i);
      Check(sqlite3_step(find_) == SQLITE_ROW, db_);
      sum += sqlite3_column_int(find_, 0);
      sqlite3_reset(find_);
    }
    Exec("COMMIT");
    return sum;
  }
  [[gnu::noinline]] std::int64_t ScanAll() {
    std::int64_t sum = 0;
    std::int32_t count = 0;
    Exec("BEGIN");
    while (sqlite3_step(scan_) == SQLITE_ROW) {
      sum += sqlite3_column_int(scan_, 0);
      ++count;
    }
    sqlite3_reset(scan_);
    Exec("COMMIT");
    if (count != kKeys) std::abort();
    return sum;
  }
  [[gnu::noinline]] void DeleteAll(const std::vector<std::int32_t>& order) {
    Exec("BEGIN");
    for (std::int32_t i : order) {
      BindKey(delete_, 1, i);
      sqlite3_bind_int(delete_, 2, i + 1);
      Check(sqlite3_step(delete_) == SQLITE_DONE && sqlite3_changes(db_) == 1, db_);
      sqlite3_reset(delete_);
    }
    Exec("COMMIT");
  }

 private:
  void Exec(const std::string& sql) {
    Check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, db_);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK, db_);
    return statement;
  }
  static void BindKey(sqlite3_stmt* statement, int at, std::int32_t i) {
    sqlite3_bind_blob(statement, at, Keys()[static_cast<std::size_t>(i)].data(), kKeyBytes,
                      SQLITE_STATIC);
  }

  Folder folder_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
};

// --- std::multimap --------------------------------------------------------------------------

class MapIndex {
 public:
  [[gnu::noinline]] void InsertAll(const std::vector<std::int32_t>& order) {
    for (std::int32_t i : order) map_.emplace(Keys()[static_cast<std::size_t>(i)], i + 1);
  }
  [[gnu::noinline]] std::int64_t LookUpAll(const std::vector<std::int32_t>& order) {
    std::int64_t sum = 0;
    for (std::int32_t i : order) {
      auto found = map_.find(Keys()[static_cast<std::size_t>(i)]);
      if (found == map_.end()) std::abort();
      sum += found->second;
    }
    return sum;
  }
  [[gnu::noinline]] std::int64_t ScanAll() {
    std::int64_t sum = 0;
    for (const auto& [key, row] : map_) sum += row;
    return sum;
  }
  [[gnu::noinline]] void DeleteAll(const std::vector<std::int32_t>& order) {
    for (std::int32_t i : order) map_.erase(map_.find(Keys()[static_cast<std::size_t>(i)]));
  }

 private:
  std::multimap<Key, std::int32_t> map_;
};

// --- the runs ---------------------------------------------------------------------------------

// Every run starts from its own structure; those of the look-ups, the scan and the deletes are
// built before the clock starts.
template <typename Index>
void BM_Insert(benchmark::State& state) {
  const std::vector<std::int32_t> order = Order(1);
  // The keys are made on first use: not inside the first run's clock.
  Keys();
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<Index>();
    state.ResumeTiming();
    index->InsertAll(order);
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Index>
void BM_LookUp(benchmark::State& state) {
  auto index = std::make_unique<Index>();
  index->InsertAll(Order(1));
  const std::vector<std::int32_t> order = Order(2);
  std::int64_t sum = 0;
  for (auto _ : state) sum += index->LookUpAll(order);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Index>
void BM_Scan(benchmark::State& state) {
  auto index = std::make_unique<Index>();
  index->InsertAll(Order(1));
  std::int64_t sum = 0;
  for (auto _ : state) sum += index->ScanAll();
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Index>
void BM_Delete(benchmark::State& state) {
  const std::vector<std::int32_t> order = Order(3);
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<Index>();
    index->InsertAll(Order(1));
    state.ResumeTiming();
    index->DeleteAll(order);
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

#define KVN_BTREE_BENCH(run)                                                            \
  BENCHMARK_TEMPLATE(run, OurIndex)->Unit(benchmark::kMillisecond)->Iterations(1);     \
  BENCHMARK_TEMPLATE(run, SQLiteIndex)->Unit(benchmark::kMillisecond)->Iterations(1);  \
  BENCHMARK_TEMPLATE(run, MapIndex)->Unit(benchmark::kMillisecond)->Iterations(1)

KVN_BTREE_BENCH(BM_Insert);
KVN_BTREE_BENCH(BM_LookUp);
KVN_BTREE_BENCH(BM_Scan);
KVN_BTREE_BENCH(BM_Delete);

}  // namespace

BENCHMARK_MAIN();
