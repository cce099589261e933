// Benchmark sizes: KVN_ROWS_SCALE=n divides a program's counts for a quick run.
#ifndef BENCH_SCALE_H
#define BENCH_SCALE_H

#include <cstdint>
#include <cstdlib>

namespace kvn::bench {

inline std::int32_t Scaled(std::int32_t n) {
  const char* scale = std::getenv("KVN_ROWS_SCALE");
  const int divisor = scale != nullptr ? std::atoi(scale) : 1;
  return divisor > 1 ? n / divisor : n;
}

}  // namespace kvn::bench

#endif  // BENCH_SCALE_H
