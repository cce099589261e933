// The yardstick's calls in the benchmarks: a failed SQLite call ends the run with its message.
#ifndef BENCH_SQLITE_CHECK_H
#define BENCH_SQLITE_CHECK_H

#include <sqlite3.h>

#include <stdexcept>

namespace kvn::bench {

inline void Check(int code, sqlite3* db) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

}  // namespace kvn::bench

#endif  // BENCH_SQLITE_CHECK_H
