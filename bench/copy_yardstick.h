// The yardstick of the readers' benchmarks: copying the same bytes with memcpy, the most any
// pass over them could reach.
#ifndef BENCH_COPY_YARDSTICK_H
#define BENCH_COPY_YARDSTICK_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline void CopyBytes(benchmark::State& state, const std::string& bytes) {
  std::vector<char> target(bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

#endif  // BENCH_COPY_YARDSTICK_H
