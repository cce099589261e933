// A five-column table (integer key, text, float, date, Boolean) of 1,000,000 rows leaving as
// delimited text and coming back from the same text, in our engine and in SQLite in the same
// run. Ours: the cursor's export to a memory stream, and its import from the text into an empty
// table with its primary key. SQLite: what its shell's CSV export and import do through its
// API: every row stepped and written out as a quoted CSV line, and every line of the same text
// split and inserted with one prepared statement in one transaction, into a table with the same
// key. Neither side forces its writes to disk. KVN_ROWS_SCALE=n divides the rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/scale.h"
#include "bench/sqlite_check.h"
#include "bench/temp_folder.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/os_file.h"
#include "dbengine/query/local/local_cursor.h"
#include "tests/dbengine/query/local/query_test_support.h"
#include "tests/dbengine/storage/table_manager_test_support.h"

namespace {

const std::int32_t kRows = kvn::bench::Scaled(1000000);

// The text both sides import: what our export writes for the table.
const std::string& ImportText() {
  static const std::string text = [] {
    std::string out;
    out.reserve(static_cast<std::size_t>(kRows) * 48);
    char line[128];
    for (std::int32_t i = 1; i <= kRows; ++i) {
      const int length =
          std::snprintf(line, sizeof line, "%d,\"name %d, \"\"%d\"\"\",%d.25,20%02d-%02d-%02d,%s\r\n",
                        i, i, i % 97, i % 1000, i % 100, 1 + i % 12, 1 + i % 28,
                        i % 3 == 0 ? "TRUE" : "FALSE");
      out.append(line, static_cast<std::size_t>(length));
    }
    return out;
  }();
  return text;
}

// ---- Ours

kvn::TKVNBaseTable* AddRowsTable(kvn::TKVNCatalog& catalog) {
  using kvn::test::AddManualTable;
  kvn::TKVNBaseTable* table =
      AddManualTable(catalog, "Rows",
                     {{"ID", kvn::kTypeInteger, 0, 0},
                      {"Name", kvn::kTypeCharacter, kvn::kSubTypeVarying, 40},
                      {"Ratio", kvn::kTypeFloat, 0, 0},
                      {"Day", kvn::kTypeDate, 0, 0},
                      {"Flag", kvn::kTypeBoolean, 0, 0}});
  kvn::test::AddManualIndex(*table, "__PrimaryKey", kvn::kIndexTypePrimaryKey, {"ID"});
  kvn::test::TestConfig::Added(*catalog.DefaultSchema()->BaseTables(), table);
  table->UpdateStructureCRC();
  return table;
}

struct OurTable {
  OurTable() : files(&environment), session(files, folder.Path()) {
    session.SignStorage();
    base = AddRowsTable(session.catalog);
    kvn::testing::GrantRowChanges(session, *base);
    table = static_cast<kvn::TKVNTableManager*>(
        session.managers.OpenObject(base, kvn::kLockShared));
    cursor = std::make_unique<kvn::TKVNLocalCursor>(*table, session.host.evaluator, "Rows",
                                                    true, false);
  }
  ~OurTable() {
    cursor.reset();
    table->Close(false, true);
  }
  // The text as the import reads it: a stream already in memory, as SQLite's side reads its
  // string.
  static std::unique_ptr<kvn::TKVNMemoryStream> Source() {
    auto source = std::make_unique<kvn::TKVNMemoryStream>();
    source->WriteBuffer(ImportText().data(), static_cast<std::int32_t>(ImportText().size()));
    source->SetPosition(0);
    return source;
  }
  void Import() { Import(*Source()); }
  void Import(kvn::TKVNMemoryStream& source) {
    kvn::TKVNTransferSettings settings;
    settings.FileName = "rows.csv";
    if (!cursor->ParseImport(source, settings) || table->GetRowCount() != kRows)
      throw std::runtime_error("the import lost rows");
  }

  kvn::bench::TempFolder folder;
  kvn::TKVNEnvironment environment;
  kvn::TKVNOSFileManager files;
  kvn::testing::SessionBasis<> session;
  kvn::TKVNBaseTable* base = nullptr;
  kvn::TKVNTableManager* table = nullptr;
  std::unique_ptr<kvn::TKVNLocalCursor> cursor;
};

void OursImport(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ours = std::make_unique<OurTable>();
    std::unique_ptr<kvn::TKVNMemoryStream> source = OurTable::Source();
    state.ResumeTiming();
    ours->Import(*source);
    state.PauseTiming();
    ours.reset();
    source.reset();
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void OursExport(benchmark::State& state) {
  OurTable ours;
  ours.Import();
  for (auto _ : state) {
    kvn::TKVNMemoryStream target;
    kvn::TKVNTransferSettings settings;
    settings.FileName = "rows.csv";
    ours.cursor->WriteExport(target, settings);
    if (target.GetSize() != static_cast<std::int64_t>(ImportText().size()))
      throw std::runtime_error("the export differs from the text imported");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// ---- SQLite

using kvn::bench::Check;

struct SQLiteTable {
  SQLiteTable() {
    Check(sqlite3_open((folder.Path() + "/rows.db").c_str(), &db), db);
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE Rows(ID INTEGER PRIMARY KEY, Name TEXT, Ratio REAL, Day TEXT, "
         "Flag TEXT)");
  }
  ~SQLiteTable() { sqlite3_close(db); }
  void Exec(const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

  // The shell's CSV import: fields split at commas outside quotes, doubled quotes made one,
  // each line's fields bound to one prepared INSERT, all in one transaction.
  void Import() {
    const std::string& text = ImportText();
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO Rows VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr),
          db);
    Exec("BEGIN");
    std::string field;
    int column = 0;
    std::size_t at = 0;
    while (at < text.size()) {
      field.clear();
      if (text[at] == '"') {
        for (++at; at < text.size(); ++at) {
          if (text[at] == '"') {
            if (at + 1 < text.size() && text[at + 1] == '"') {
              field += '"';
              ++at;
              continue;
            }
            ++at;
            break;
          }
          field += text[at];
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n')
          field += text[at++];
      }
      sqlite3_bind_text(insert, ++column, field.data(), static_cast<int>(field.size()),
                        SQLITE_TRANSIENT);
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
      Check(sqlite3_step(insert), db);
      sqlite3_reset(insert);
      column = 0;
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  kvn::bench::TempFolder folder;
  sqlite3* db = nullptr;
};

void SQLiteImport(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto lite = std::make_unique<SQLiteTable>();
    ImportText();
    state.ResumeTiming();
    lite->Import();
    state.PauseTiming();
    lite.reset();
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// The shell's CSV export: every row stepped, text fields quoted with quotes doubled, a CR LF
// after each line.
void SQLiteExport(benchmark::State& state) {
  SQLiteTable lite;
  lite.Import();
  for (auto _ : state) {
    std::string out;
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(lite.db, "SELECT * FROM Rows", -1, &select, nullptr), lite.db);
    while (sqlite3_step(select) == SQLITE_ROW) {
      for (int c = 0; c < 5; ++c) {
        if (c > 0) out += ',';
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
        if (value == nullptr) continue;
        if (sqlite3_column_type(select, c) == SQLITE_TEXT && c == 1) {
          out += '"';
          for (const char* p = value; *p != 0; ++p) {
            out += *p;
            if (*p == '"') out += '"';
          }
          out += '"';
        } else {
          out += value;
        }
      }
      out += "\r\n";
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(OursExport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SQLiteExport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursImport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SQLiteImport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
