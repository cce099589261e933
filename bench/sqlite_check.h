// The yardstick's calls in the benchmarks: a failed SQLite call ends the run with its message.
#ifndef BENCH_SQLITE_CHECK_H
#define BENCH_SQLITE_CHECK_H

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// SQLite's plan for the text: the detail of each EXPLAIN QUERY PLAN row, indented by its depth.
inline std::string QueryPlan(sqlite3* db, const std::string& text) {
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + text).c_str(), -1, &statement, nullptr), db);
  std::string plan;
  std::vector<std::pair<int, int>> depths;  // (id, depth) of the rows so far
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    const int id = sqlite3_column_int(statement, 0), parent = sqlite3_column_int(statement, 1);
    int depth = 0;
    for (const auto& [known, known_depth] : depths)
      if (known == parent) depth = known_depth + 1;
    depths.emplace_back(id, depth);
    const unsigned char* detail = sqlite3_column_text(statement, 3);
    plan += std::string(2 * static_cast<std::size_t>(depth), ' ') +
            (detail != nullptr ? reinterpret_cast<const char*>(detail) : "") + "\n";
  }
  sqlite3_finalize(statement);
  Check(step, db);
  return plan;
}

}  // namespace kvn::bench

#endif  // BENCH_SQLITE_CHECK_H
