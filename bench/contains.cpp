// The manual's word search: CONTAINS answered from the Documents table's text index, beside
// SQLite's FTS5 over the same texts with the same searches in the same run. The corpus is
// 20,000 manual-sized pages (about 2 KB of text each, some 40 MB) of words drawn from a fixed
// vocabulary with a skewed frequency; the 100 searches are single words, two-word ANDs and
// prefixes, of rare, middling and common words. Both sides count the matching rows.
// KVN_ROWS_SCALE=n divides the number of pages for a quick run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/index_words.h"
#include "dbengine/foundation/os_file.h"
#include "dbengine/foundation/sparse_bitmap.h"
#include "dbengine/foundation/value.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/sql/expr_codes.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace {

using kvn::testing::DocumentRow;
using kvn::testing::TableSession;

std::int32_t Scaled(std::int32_t n) {
  const char* scale = std::getenv("KVN_ROWS_SCALE");
  const int divisor = scale != nullptr ? std::atoi(scale) : 1;
  return divisor > 1 ? n / divisor : n;
}
const std::int32_t kPages = Scaled(20000);
constexpr int kWordsPerPage = 300;
constexpr int kVocabulary = 20000;

using Folder = kvn::testing::TempFolder;

// Word k of the vocabulary: letters only, 4 to 9 of them, distinct for distinct k.
std::string Word(int k) {
  std::string word;
  int n = k;
  do {
    word += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  while (word.size() < 4 + static_cast<std::size_t>(k % 6))
    word += static_cast<char>('a' + (k * 7 + static_cast<int>(word.size())) % 26);
  return word;
}

// The corpus, the same for both sides: word ranks drawn with a skew towards low ranks.
std::vector<std::string> MakePages() {
  std::mt19937 random(20261212);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::string> pages;
  pages.reserve(static_cast<std::size_t>(kPages));
  for (std::int32_t p = 0; p < kPages; ++p) {
    std::string text;
    for (int w = 0; w < kWordsPerPage; ++w) {
      const int rank = static_cast<int>(std::pow(unit(random), 3.0) * kVocabulary);
      text += Word(rank);
      text += w % 15 == 14 ? ". " : " ";
    }
    pages.push_back(std::move(text));
  }
  return pages;
}

const std::vector<std::string>& Pages() {
  static const std::vector<std::string> pages = MakePages();
  return pages;
}

// 100 searches: 40 single words, 40 two-word ANDs, 20 prefixes. Ours and FTS5's spelling.
struct Search {
  std::string ours;
  std::string fts;
};
std::vector<Search> Searches() {
  std::mt19937 random(51);
  std::vector<Search> searches;
  auto word = [&] { return Word(static_cast<int>(random() % 3000)); };
  for (int i = 0; i < 40; ++i) {
    const std::string w = word();
    searches.push_back({w, w});
  }
  for (int i = 0; i < 40; ++i) {
    const std::string a = word(), b = word();
    searches.push_back({a + " " + b, a + " AND " + b});
  }
  for (int i = 0; i < 20; ++i) {
    const std::string prefix = word().substr(0, 3);
    searches.push_back({prefix + "*", prefix + "*"});
  }
  return searches;
}

// ---- Ours

struct OurTable {
  OurTable() : files(&environment), session(files, folder.Path()), table(session.Open()) {
    DocumentRow row(table);
    session.BeginTransaction(table);
    std::int32_t i = 0;
    for (const std::string& page : Pages()) {
      row.Values().SetAllNull();
      row.Set("_fkContents", std::to_string(++i)).Set("_fkUser", "u").Set("_Document", page);
      row.Insert();
    }
    session.Commit(table);
    words = static_cast<std::int32_t>(table.BaseTable()->Indexes()->Count()) - 1;
    // What a whole index holds: one entry per distinct word of each page.
    for (const std::string& page : Pages())
      page_words += table.BaseTable()->Indexes()->GetIndex(words)->SplitWords(page, false)->Count();
  }
  ~OurTable() { session.Close(table); }

  Folder folder;
  kvn::TKVNEnvironment environment;
  kvn::TKVNOSFileManager files;
  TableSession session;
  kvn::TKVNTableManager& table;
  std::int32_t words = 0;
  std::int64_t page_words = 0;
};

void OursContains(benchmark::State& state) {
  OurTable ours;
  const std::vector<Search> searches = Searches();
  kvn::TKVNFilterIndexNavigator navigator(ours.table, ours.words, true);
  // "_Document CONTAINS <search>" as the query's filter hands it over.
  kvn::TKVNExprToken node;
  node.Kind = kvn::kKindPredicate;
  node.Code = kvn::kPredContains;
  auto* column = new kvn::TKVNExprToken();
  column->Kind = kvn::kKindColumnRef;
  column->Name = "_Document";
  column->Collation = ours.session.documents->Columns()->FindColumn("_Document", true)->Collation();
  auto* search = new kvn::TKVNExprToken();
  search->Kind = kvn::kKindConstant;
  search->Value = std::make_unique<kvn::TKVNContainedValue>();
  search->Value->SetDataType(kvn::kTypeCharacter);
  search->Value->SetSubType(kvn::kSubTypeVarying);
  node.AddItem(column);
  node.AddItem(search);
  kvn::TKVNSparseBitmap bitmap;
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const Search& s : searches) {
      search->Value->SetAsString(s.ours);
      bitmap.SetUpperBound(ours.table.GetBlockCount());
      ours.table.RefreshIfChanged(false);
      navigator.ScanContains(bitmap, node, [](kvn::TKVNSparseBitmap&) {});
      ours.table.Unlock(kvn::kLockRead);
      found += bitmap.Count();
    }
  }
  kvn::FreeTree(column);
  kvn::FreeTree(search);
  state.counters["queries/s"] = benchmark::Counter(
      static_cast<double>(searches.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["rows/query"] =
      static_cast<double>(found) / (static_cast<double>(searches.size()) * state.iterations());
  // The two agree when the index file kept every word of the load.
  state.counters["index entries"] = navigator.GetKeyCount();
  state.counters["page words"] = static_cast<double>(ours.page_words);
}

// ---- SQLite FTS5

void Check(int code, sqlite3* db) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

struct SQLiteTable {
  SQLiteTable() {
    Check(sqlite3_open((folder.Path() + "/manual.db").c_str(), &db), db);
    Exec("CREATE VIRTUAL TABLE Words USING fts5(_Document)");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO Words(_Document) VALUES (?1)", -1, &insert, nullptr),
          db);
    Exec("BEGIN");
    for (const std::string& page : Pages()) {
      sqlite3_bind_text(insert, 1, page.data(), static_cast<int>(page.size()), SQLITE_STATIC);
      Check(sqlite3_step(insert), db);
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
    Check(sqlite3_prepare_v2(db, "SELECT count(*) FROM Words WHERE Words MATCH ?1", -1, &match,
                             nullptr),
          db);
  }
  ~SQLiteTable() {
    sqlite3_finalize(match);
    sqlite3_close(db);
  }
  void Exec(const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

  Folder folder;
  sqlite3* db = nullptr;
  sqlite3_stmt* match = nullptr;
};

void SQLiteFts5(benchmark::State& state) {
  SQLiteTable lite;
  const std::vector<Search> searches = Searches();
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const Search& s : searches) {
      sqlite3_bind_text(lite.match, 1, s.fts.data(), static_cast<int>(s.fts.size()), SQLITE_STATIC);
      Check(sqlite3_step(lite.match), lite.db);
      found += sqlite3_column_int64(lite.match, 0);
      sqlite3_reset(lite.match);
    }
  }
  state.counters["queries/s"] = benchmark::Counter(
      static_cast<double>(searches.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["rows/query"] =
      static_cast<double>(found) / (static_cast<double>(searches.size()) * state.iterations());
}

}  // namespace

BENCHMARK(OursContains)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SQLiteFts5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
