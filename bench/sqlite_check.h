// The yardstick's calls in the benchmarks: a failed SQLite call ends the run with its message.
#ifndef BENCH_SQLITE_CHECK_H
#define BENCH_SQLITE_CHECK_H

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kvn::bench {

inline void Check(int code, sqlite3* db) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

// The text prepared, every row stepped through and its values read; the rows read.
inline std::int64_t StepAllRows(sqlite3* db, const std::string& text) {
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr), db);
  std::int64_t rows = 0;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(statement); ++c)
      benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
    ++rows;
  }
  sqlite3_finalize(statement);
  Check(step, db);
  return rows;
}

}  // namespace kvn::bench

#endif  // BENCH_SQLITE_CHECK_H
