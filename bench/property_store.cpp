// The string table of the property store and the attribute lookup of a text style, side by side
// with yardsticks: a string list searched entry by entry (how a plain list of strings answers
// "is this text already there"), and an ordered map from id to value for the attribute words.
// The strings are what numbering texts and paragraph names look like: short, many repeated.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"

namespace {

std::vector<std::u16string> Texts(int distinct, int count) {
  std::vector<std::u16string> base;
  for (int i = 0; i < distinct; ++i) {
    std::u16string text = u"Chapter ";
    for (char c : std::to_string(i * 7919)) text.push_back(static_cast<char16_t>(c));
    text.push_back(u'\x01');
    base.push_back(text);
  }
  std::mt19937 rng(5);
  std::vector<std::u16string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(base[rng() % base.size()]);
  return texts;
}

void BM_StringTable_Store(benchmark::State& state) {
  const auto texts = Texts(static_cast<int>(state.range(0)), 10000);
  for (auto _ : state) {
    qz::TQZRTFProps props;
    int sum = 0;
    for (const auto& text : texts) sum += props.AddString(text);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void BM_StringTable_LinearList(benchmark::State& state) {
  const auto texts = Texts(static_cast<int>(state.range(0)), 10000);
  for (auto _ : state) {
    std::vector<std::u16string> list(1);
    int sum = 0;
    for (const auto& text : texts) {
      int found = -1;
      for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i] == text) {
          found = static_cast<int>(i);
          break;
        }
      if (found < 0) {
        found = static_cast<int>(list.size());
        list.push_back(text);
      }
      sum += found;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

// A paragraph's list: about twenty words; lookups of present and absent ids.
constexpr int kIds[] = {17, 18, 19, 20, 21, 22, 23, 29, 31, 32, 33, 36, 50, 60, 61, 62, 63, 90, 93, 126};
constexpr int kAsked[] = {17, 90, 126, 29, 3, 160, 21, 33, 8, 63};

void BM_AttrLookup_TextStyle(benchmark::State& state) {
  qz::TQZRTFProps props;
  qz::TQZTextStyle style(&props);
  for (int id : kIds) style.SetAttr(id, id * 10);
  for (auto _ : state) {
    int sum = 0;
    for (int id : kAsked) sum += style.GetAttrDef(id, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * std::size(kAsked));
}

void BM_AttrLookup_OrderedMap(benchmark::State& state) {
  std::map<int, int> style;
  for (int id : kIds) style[id] = id * 10;
  for (auto _ : state) {
    int sum = 0;
    for (int id : kAsked) {
      const auto found = style.find(id);
      sum += found == style.end() ? 0 : found->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * std::size(kAsked));
}

BENCHMARK(BM_StringTable_Store)->Arg(50)->Arg(2000);
BENCHMARK(BM_StringTable_LinearList)->Arg(50)->Arg(2000);
BENCHMARK(BM_AttrLookup_TextStyle);
BENCHMARK(BM_AttrLookup_OrderedMap);

}  // namespace

BENCHMARK_MAIN();
