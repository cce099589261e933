// Row sets of one million members out of eight million numbers: union, intersection and
// count with the engine's sparse bitmap, beside std::set<int> and std::vector<bool> doing
// the same work. Each union and intersection makes a new set from two kept ones. Beside them,
// the small sets a join makes for every outer row, and a set filled in ascending order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "dbengine/foundation/sparse_bitmap.h"

namespace {

constexpr int kMembers = 1000000;
constexpr int kUpper = 8000000;

struct Data {
  std::vector<int> a, b;  // member numbers, ascending
  Data() {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> pick(1, kUpper);
    for (std::vector<int>* v : {&a, &b}) {
      std::set<int> unique;
      while (static_cast<int>(unique.size()) < kMembers) unique.insert(pick(rng));
      v->assign(unique.begin(), unique.end());
    }
  }
};

const Data& TheData() {
  static const Data data;
  return data;
}

void Fill(kvn::TKVNSparseBitmap& bitmap, const std::vector<int>& members) {
  bitmap.SetUpperBound(kUpper);
  for (int v : members) bitmap.Include(v);
}

std::vector<bool> Dense(const std::vector<int>& members) {
  std::vector<bool> bits(kUpper + 1);
  for (int v : members) bits[v] = true;
  return bits;
}

struct Sparse {
  kvn::TKVNSparseBitmap a, b;
  Sparse() {
    Fill(a, TheData().a);
    Fill(b, TheData().b);
  }
};

const Sparse& TheSparse() {
  static const Sparse sparse;
  return sparse;
}

void SparseUnion(benchmark::State& state) {
  const Sparse& s = TheSparse();
  for (auto _ : state) {
    kvn::TKVNSparseBitmap result;
    result.Assign(s.a);
    result.OrWith(s.b);
    benchmark::DoNotOptimize(result.UpperBound());
  }
}

void SparseIntersection(benchmark::State& state) {
  const Sparse& s = TheSparse();
  for (auto _ : state) {
    kvn::TKVNSparseBitmap result;
    result.Assign(s.a);
    result.AndWith(s.b);
    benchmark::DoNotOptimize(result.UpperBound());
  }
}

void SparseCount(benchmark::State& state) {
  const Sparse& s = TheSparse();
  for (auto _ : state) benchmark::DoNotOptimize(s.a.Count());
}

void SetUnion(benchmark::State& state) {
  std::set<int> a(TheData().a.begin(), TheData().a.end());
  std::set<int> b(TheData().b.begin(), TheData().b.end());
  for (auto _ : state) {
    std::set<int> result;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()));
    benchmark::DoNotOptimize(result.size());
  }
}

void SetIntersection(benchmark::State& state) {
  std::set<int> a(TheData().a.begin(), TheData().a.end());
  std::set<int> b(TheData().b.begin(), TheData().b.end());
  for (auto _ : state) {
    std::set<int> result;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                          std::inserter(result, result.end()));
    benchmark::DoNotOptimize(result.size());
  }
}

// size() is kept by the set; counting by walking is what a bitmap count compares with.
void SetCount(benchmark::State& state) {
  std::set<int> a(TheData().a.begin(), TheData().a.end());
  for (auto _ : state) benchmark::DoNotOptimize(std::distance(a.begin(), a.end()));
}

void VectorBoolUnion(benchmark::State& state) {
  std::vector<bool> a = Dense(TheData().a), b = Dense(TheData().b);
  for (auto _ : state) {
    std::vector<bool> result(a);
    for (std::size_t i = 0; i < result.size(); ++i)
      if (b[i]) result[i] = true;
    benchmark::DoNotOptimize(result);
  }
}

void VectorBoolIntersection(benchmark::State& state) {
  std::vector<bool> a = Dense(TheData().a), b = Dense(TheData().b);
  for (auto _ : state) {
    std::vector<bool> result(a);
    for (std::size_t i = 0; i < result.size(); ++i)
      if (!b[i]) result[i] = false;
    benchmark::DoNotOptimize(result);
  }
}

void VectorBoolCount(benchmark::State& state) {
  std::vector<bool> a = Dense(TheData().a);
  for (auto _ : state) benchmark::DoNotOptimize(std::count(a.begin(), a.end(), true));
}

// A join's inner filter, once per outer row: a bitmap cleared and given the one row of a key,
// copied into the cursor's bitmap and intersected with another filter's rows.
void SparseOneRowRound(benchmark::State& state) {
  const std::vector<int>& rows = TheData().a;
  const Sparse& sparse = TheSparse();
  kvn::TKVNSparseBitmap key, cursor;
  key.SetUpperBound(kUpper);
  std::size_t i = 0;
  for (auto _ : state) {
    key.Clear();
    key.Include(rows[i++ % rows.size()]);
    cursor.Assign(key);
    cursor.AndWith(sparse.b);
    benchmark::DoNotOptimize(cursor.Count());
  }
}

void SetOneRowRound(benchmark::State& state) {
  const std::vector<int>& rows = TheData().a;
  const std::set<int> b(TheData().b.begin(), TheData().b.end());
  std::set<int> key, cursor;
  std::size_t i = 0;
  for (auto _ : state) {
    key.clear();
    key.insert(rows[i++ % rows.size()]);
    cursor = key;
    std::erase_if(cursor, [&](int v) { return b.count(v) == 0; });
    benchmark::DoNotOptimize(cursor.size());
  }
}

// The rows of an index key (a word of a text index) taken in ascending order into a new set.
void SparseFillInOrder(benchmark::State& state) {
  for (auto _ : state) {
    kvn::TKVNSparseBitmap bitmap;
    Fill(bitmap, TheData().a);
    benchmark::DoNotOptimize(bitmap.Count());
  }
}

void SetFillInOrder(benchmark::State& state) {
  for (auto _ : state) {
    std::set<int> set(TheData().a.begin(), TheData().a.end());
    benchmark::DoNotOptimize(set.size());
  }
}

BENCHMARK(SparseOneRowRound)->Unit(benchmark::kNanosecond);
BENCHMARK(SetOneRowRound)->Unit(benchmark::kNanosecond);
BENCHMARK(SparseFillInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(SetFillInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(SparseUnion)->Unit(benchmark::kMillisecond);
BENCHMARK(SetUnion)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorBoolUnion)->Unit(benchmark::kMillisecond);
BENCHMARK(SparseIntersection)->Unit(benchmark::kMillisecond);
BENCHMARK(SetIntersection)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorBoolIntersection)->Unit(benchmark::kMillisecond);
BENCHMARK(SparseCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(SetCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(VectorBoolCount)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
