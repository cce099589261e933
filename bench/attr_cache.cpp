// Interning and look-up of one million attribute records in the attribute cache, side by side
// with a yardstick interner built on std::unordered_map. The records mimic what a reader builds
// for a document: a few hundred distinct looks, skewed towards the body text's, in runs of
// characters that share one look ("runs") or one record per run with the runs shuffled
// ("no runs", where the last-hit shortcut rarely helps).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"

namespace {

using qz::TQZAttrRecord;
namespace attr = qz::attr;

constexpr int kRecords = 1000000;
constexpr int kDistinct = 300;

std::vector<TQZAttrRecord> DistinctLooks() {
  std::vector<TQZAttrRecord> looks;
  std::mt19937 rng(7);
  const int sizes[] = {800, 900, 1000, 1100, 1200, 1400, 1600, 2000, 2400};
  while (static_cast<int>(looks.size()) < kDistinct) {
    TQZAttrRecord r;
    r.Set(attr::CharFont, static_cast<std::uint16_t>(rng() % 6 + 1));
    r.Set(attr::CharFontSize, static_cast<std::uint16_t>(sizes[rng() % 9]));
    if (rng() % 3 == 0) r.Set(attr::CharColor, static_cast<std::uint16_t>(rng() % 12 + 1));
    if (rng() % 4 == 0) {
      const auto styles = static_cast<std::uint16_t>(rng() % 8);
      r.Set(attr::CharStyleMask, 0b111);
      r.Set(attr::CharStyleON, styles);
    }
    if (rng() % 10 == 0) r.Set(attr::CharBGColor, static_cast<std::uint16_t>(rng() % 4 + 1));
    if (rng() % 20 == 0) r.Set(attr::TextLanguage, 1033);
    bool seen = false;
    for (const TQZAttrRecord& l : looks) seen = seen || l.SameAttributes(r);
    if (!seen) looks.push_back(r);
  }
  return looks;
}

// Zipf-like choice of a look (rank 1 = body text), in runs of 1 to 15 characters.
std::vector<TQZAttrRecord> Workload(bool runs) {
  const std::vector<TQZAttrRecord> looks = DistinctLooks();
  std::vector<double> weights(kDistinct);
  for (int i = 0; i < kDistinct; ++i) weights[i] = 1.0 / std::pow(i + 1, 1.1);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::mt19937 rng(11);
  std::vector<TQZAttrRecord> records;
  records.reserve(kRecords);
  while (static_cast<int>(records.size()) < kRecords) {
    const TQZAttrRecord& look = looks[static_cast<std::size_t>(pick(rng))];
    const int length = runs ? static_cast<int>(rng() % 15 + 1) : 1;
    for (int i = 0; i < length && static_cast<int>(records.size()) < kRecords; ++i)
      records.push_back(look);
  }
  return records;
}

const std::vector<TQZAttrRecord>& Records(bool runs) {
  static const std::vector<TQZAttrRecord> withRuns = Workload(true);
  static const std::vector<TQZAttrRecord> withoutRuns = Workload(false);
  return runs ? withRuns : withoutRuns;
}

// The yardstick: a plain interner, records keyed by their mask and value bytes.
class MapInterner {
 public:
  MapInterner() { records_.emplace_back(); }

  std::uint32_t Add(const TQZAttrRecord& r) {
    if (r.Mask == 0) return 0;
    Key key;
    key.Mask = r.Mask;
    std::memcpy(key.Values, r.Values, sizeof key.Values);
    const auto [it, inserted] = index_.try_emplace(key, static_cast<std::uint32_t>(records_.size()));
    if (inserted) records_.push_back(r);
    return it->second;
  }

  bool Get(std::uint32_t word, TQZAttrRecord& r) const {
    const std::uint32_t i = word & qz::kQZAttrIndexMask;
    if (i >= records_.size()) return false;
    r = records_[i];
    return true;
  }

 private:
  struct Key {
    std::uint16_t Mask;
    std::uint16_t Values[16];
    bool operator==(const Key& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
    }
  };
  std::unordered_map<Key, std::uint32_t, KeyHash> index_;
  std::vector<TQZAttrRecord> records_;
};

void BM_Intern_AttrCache(benchmark::State& state) {
  const auto& records = Records(state.range(0) != 0);
  for (auto _ : state) {
    qz::TQZAttrCache cache;
    std::uint32_t sum = 0;
    for (const TQZAttrRecord& r : records) sum += cache.AddCharAttr(r);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Intern_UnorderedMap(benchmark::State& state) {
  const auto& records = Records(state.range(0) != 0);
  for (auto _ : state) {
    MapInterner interner;
    std::uint32_t sum = 0;
    for (const TQZAttrRecord& r : records) sum += interner.Add(r);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Reads back the record of every word the store handed out for the shuffled records.
template <typename Add, typename Get>
void LookupAll(benchmark::State& state, Add add, Get get) {
  std::vector<std::uint32_t> words;
  words.reserve(kRecords);
  for (const TQZAttrRecord& r : Records(false)) words.push_back(add(r));
  for (auto _ : state) {
    TQZAttrRecord r;
    std::uint32_t sum = 0;
    for (std::uint32_t w : words) {
      get(w, r);
      sum += r.Values[2];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Lookup_AttrCache(benchmark::State& state) {
  qz::TQZAttrCache cache;
  LookupAll(
      state, [&](const TQZAttrRecord& r) { return cache.AddCharAttr(r); },
      [&](std::uint32_t w, TQZAttrRecord& r) { cache.GetCharAttr(w, r); });
}

void BM_Lookup_UnorderedMap(benchmark::State& state) {
  MapInterner interner;
  LookupAll(
      state, [&](const TQZAttrRecord& r) { return interner.Add(r); },
      [&](std::uint32_t w, TQZAttrRecord& r) { interner.Get(w, r); });
}

}  // namespace

BENCHMARK(BM_Intern_AttrCache)->ArgName("runs")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intern_UnorderedMap)->ArgName("runs")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_AttrCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_UnorderedMap)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
