// Typed values compared and converted ten million times over a pool of mixed types (Integer,
// BigInt, Float, Decimal, VarChar, Date, with a share of pairs of different types), side by side
// with the same comparisons and conversions on plain C++ numbers and strings. Compare the
// items_per_second of "Engine" and "Plain" of one name.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"

namespace {

constexpr std::size_t kOperations = 10'000'000;
constexpr std::size_t kPool = 4096;  // values reused round-robin; mixed, cache-resident

enum class Kind { kInteger, kBigInt, kFloat, kDecimal, kText, kDate };

// One slot of the pool as plain C++ holds it.
struct Plain {
  Kind kind;
  std::int64_t integer = 0;  // Integer, BigInt, Decimal image, Date
  double real = 0;
  std::string text;
};

std::int32_t TypeOf(Kind kind) {
  switch (kind) {
    case Kind::kInteger: return kvn::kTypeInteger;
    case Kind::kBigInt: return kvn::kTypeBigInt;
    case Kind::kFloat: return kvn::kTypeFloat;
    case Kind::kDecimal: return kvn::kTypeDecimal;
    case Kind::kText: return kvn::kTypeCharacter;
    case Kind::kDate: return kvn::kTypeDate;
  }
  return 0;
}

Plain RandomPlain(std::mt19937& random, Kind kind) {
  Plain p;
  p.kind = kind;
  const std::int64_t n = static_cast<std::int64_t>(random() % 100000);
  switch (kind) {
    case Kind::kInteger:
    case Kind::kBigInt: p.integer = n; break;
    case Kind::kFloat: p.real = static_cast<double>(n) / 8; break;
    case Kind::kDecimal: p.integer = n * 100; break;
    case Kind::kText: p.text = "item " + std::to_string(n); break;
    case Kind::kDate: p.integer = 730000 + n % 5000; break;
  }
  return p;
}

std::unique_ptr<kvn::TKVNContainedValue> ToValue(const Plain& p) {
  auto value = std::make_unique<kvn::TKVNContainedValue>();
  value->SetDataType(TypeOf(p.kind));
  value->SetScale(4);
  switch (p.kind) {
    case Kind::kInteger: value->SetAsInteger(static_cast<std::int32_t>(p.integer)); break;
    case Kind::kBigInt: value->SetAsLargeInt(p.integer); break;
    case Kind::kFloat: value->SetAsFloat(p.real); break;
    case Kind::kDecimal: value->SetAsDecimal(p.integer); break;
    case Kind::kText: value->SetAsString(p.text); break;
    case Kind::kDate: value->SetAsDate(static_cast<std::int32_t>(p.integer)); break;
  }
  return value;
}

// Pairs to compare: mostly of one type, one in eight an Integer against a BigInt or a Float.
struct Pool {
  std::vector<Plain> left, right;
  std::vector<std::unique_ptr<kvn::TKVNContainedValue>> left_values, right_values;
};

const Pool& ComparePool() {
  static const Pool pool = [] {
    Pool p;
    std::mt19937 random(2024);
    for (std::size_t i = 0; i < kPool; ++i) {
      const auto kind = static_cast<Kind>(random() % 6);
      Kind other = kind;
      if (i % 8 == 0 && kind == Kind::kInteger) other = random() % 2 ? Kind::kBigInt : Kind::kFloat;
      p.left.push_back(RandomPlain(random, kind));
      p.right.push_back(RandomPlain(random, other));
      p.left_values.push_back(ToValue(p.left.back()));
      p.right_values.push_back(ToValue(p.right.back()));
    }
    return p;
  }();
  return pool;
}

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The plain comparison of the same pair: numbers widened as the engine widens them.
int PlainCompare(const Plain& a, const Plain& b) {
  switch (a.kind) {
    case Kind::kText: return Order(a.text.compare(b.text), 0);
    case Kind::kFloat: return Order(a.real, b.kind == Kind::kFloat ? b.real : static_cast<double>(b.integer));
    default:
      return Order(a.integer, b.kind == Kind::kFloat ? static_cast<std::int64_t>(b.real) : b.integer);
  }
}

void BM_CompareEngine(benchmark::State& state) {
  const Pool& pool = ComparePool();
  for (auto _ : state) {
    int sum = 0;
    for (std::size_t n = 0; n < kOperations; ++n) {
      const std::size_t i = n % kPool;
      sum += pool.left_values[i]->Compare(*pool.right_values[i], 0, 0, false);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOperations));
}

void BM_ComparePlain(benchmark::State& state) {
  const Pool& pool = ComparePool();
  for (auto _ : state) {
    int sum = 0;
    for (std::size_t n = 0; n < kOperations; ++n) {
      const std::size_t i = n % kPool;
      sum += PlainCompare(pool.left[i], pool.right[i]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOperations));
}

// Conversions: each source stored into a target of another type (Integer into Float, Float
// into Decimal, Decimal into BigInt, digits text into Integer, Date into Timestamp, BigInt into
// text), as the evaluator converts operands and results.
struct ConvertPool {
  std::vector<Plain> sources;
  std::vector<std::unique_ptr<kvn::TKVNContainedValue>> values, targets;
};

Kind TargetKind(Kind kind) {
  switch (kind) {
    case Kind::kInteger: return Kind::kFloat;
    case Kind::kFloat: return Kind::kDecimal;
    case Kind::kDecimal: return Kind::kBigInt;
    case Kind::kText: return Kind::kInteger;
    case Kind::kBigInt: return Kind::kText;
    case Kind::kDate: return Kind::kDate;
  }
  return kind;
}

const ConvertPool& Conversions() {
  static const ConvertPool pool = [] {
    ConvertPool p;
    std::mt19937 random(7);
    for (std::size_t i = 0; i < kPool; ++i) {
      const auto kind = static_cast<Kind>(random() % 6);
      Plain source = RandomPlain(random, kind);
      if (kind == Kind::kText) source.text = std::to_string(random() % 100000);
      p.values.push_back(ToValue(source));
      auto target = std::make_unique<kvn::TKVNContainedValue>();
      target->SetDataType(kind == Kind::kDate ? kvn::kTypeTimestamp : TypeOf(TargetKind(kind)));
      target->SetScale(2);
      p.targets.push_back(std::move(target));
      p.sources.push_back(std::move(source));
    }
    return p;
  }();
  return pool;
}

void BM_ConvertEngine(benchmark::State& state) {
  const ConvertPool& pool = Conversions();
  for (auto _ : state) {
    for (std::size_t n = 0; n < kOperations; ++n) {
      const std::size_t i = n % kPool;
      pool.targets[i]->Assign(*pool.values[i]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOperations));
}

void BM_ConvertPlain(benchmark::State& state) {
  const ConvertPool& pool = Conversions();
  std::vector<std::int64_t> integers(kPool);
  std::vector<double> reals(kPool);
  std::vector<std::string> texts(kPool);
  for (auto _ : state) {
    for (std::size_t n = 0; n < kOperations; ++n) {
      const std::size_t i = n % kPool;
      const Plain& s = pool.sources[i];
      switch (s.kind) {
        case Kind::kInteger: reals[i] = static_cast<double>(s.integer); break;
        case Kind::kFloat: integers[i] = std::llround(s.real * 10000 / 100) * 100; break;
        case Kind::kDecimal: integers[i] = s.integer / 10000; break;
        case Kind::kText:
          std::from_chars(s.text.data(), s.text.data() + s.text.size(), integers[i]);
          break;
        case Kind::kBigInt: texts[i] = std::to_string(s.integer); break;
        case Kind::kDate: integers[i] = s.integer * 86400000; break;
      }
    }
    benchmark::DoNotOptimize(integers.data());
    benchmark::DoNotOptimize(reals.data());
    benchmark::DoNotOptimize(texts.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOperations));
}

}  // namespace

BENCHMARK(BM_CompareEngine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ComparePlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertEngine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
