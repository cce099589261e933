// What a document's style sheet costs to load as it grows: a style list whose entries name
// their base style before it is defined, one style text naming a new font per item, and a
// numbering list, each at 1,000, 10,000 and 100,000 items. The time per item (the inverse of
// items_per_second) stays flat when loading is linear. Beside each runs a yardstick that reads
// the same text into a hash map and resolves the same names there: the least such loading
// costs.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_style.h"

namespace {

// "S0=Style:'S1';IndentLeft:0;" ...: every base style is defined one line later.
std::string StyleList(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "S" + std::to_string(i) + "=Style:'S" + std::to_string(i + 1) + "';IndentLeft:" +
            std::to_string(i % 1000) + ";\r\n";
  return text;
}

// One style text naming n fonts.
std::string FontText(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "CharFont:'Font " + std::to_string(i) + "';";
  return text;
}

std::string NumberingList(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i)
    text += "NumSty_" + std::to_string(i) + "=NumberMode:1;NumberINDENT:" + std::to_string(i % 720) + ";\r\n";
  return text;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The text between the first pair of single quotes after `key`.
std::string_view Quoted(std::string_view text, std::string_view key, std::size_t& from) {
  const std::size_t at = text.find(key, from);
  if (at == std::string_view::npos) return {};
  const std::size_t open = at + key.size() + 1;
  const std::size_t close = text.find('\'', open);
  from = close + 1;
  return text.substr(open, close - open);
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Seconds per item, shown in the run's time unit.
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// Loads the list into the chosen collection of one store, over and over (each load empties it).
void LoadList(benchmark::State& state, const std::string& text,
              qz::TQZRTFStyleCollection& (*collectionOf)(qz::TQZRTFProps&)) {
  qz::TQZRTFProps props;
  qz::TQZRTFStyleCollection& collection = collectionOf(props);
  // Once untimed, so that every size is measured on a heap that has held the list before,
  // not on the first touch of fresh pages.
  collection.LoadStyleText(text, false, qz::kQZAllUsers);
  for (auto _ : state) {
    collection.LoadStyleText(text, false, qz::kQZAllUsers);
    benchmark::DoNotOptimize(collection.Count());
  }
  Finish(state);
}

void BM_StyleList_Load(benchmark::State& state) {
  LoadList(state, StyleList(static_cast<int>(state.range(0))),
           [](qz::TQZRTFProps& props) -> qz::TQZRTFStyleCollection& { return props.Styles(); });
}

void BM_StyleList_Yardstick(benchmark::State& state) {
  const std::string text = StyleList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, int> ids;
    std::vector<std::pair<std::string_view, std::string_view>> bases;
    for (std::string_view line : Lines(text)) {
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      ids.emplace(std::string(line.substr(0, equals)), static_cast<int>(ids.size()) + 101);
      std::size_t from = equals;
      bases.emplace_back(line.substr(0, equals), Quoted(line, "Style:", from));
    }
    int resolved = 0;
    for (const auto& [name, base] : bases) resolved += ids.count(std::string(base)) ? 1 : 0;
    benchmark::DoNotOptimize(resolved);
  }
  Finish(state);
}

void BM_FontNames_Read(benchmark::State& state) {
  const std::string text = FontText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto props = std::make_unique<qz::TQZRTFProps>();
    qz::TQZTextStyle style(props.get());
    state.ResumeTiming();
    qz::SetStyleString(style, text, false, false);
    benchmark::DoNotOptimize(props->FontCount());
    state.PauseTiming();
    props.reset();
    state.ResumeTiming();
  }
  Finish(state);
}

void BM_FontNames_Yardstick(benchmark::State& state) {
  const std::string text = FontText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, int> fonts;
    std::size_t from = 0;
    for (;;) {
      const std::string_view name = Quoted(text, "CharFont:", from);
      if (name.empty()) break;
      std::string key(name);
      for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      fonts.emplace(std::move(key), static_cast<int>(fonts.size()));
    }
    benchmark::DoNotOptimize(fonts.size());
  }
  Finish(state);
}

void BM_NumberingList_Load(benchmark::State& state) {
  LoadList(state, NumberingList(static_cast<int>(state.range(0))),
           [](qz::TQZRTFProps& props) -> qz::TQZRTFStyleCollection& { return props.NumberStyles(); });
}

void BM_NumberingList_Yardstick(benchmark::State& state) {
  const std::string text = NumberingList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<int, std::string_view> entries;
    for (std::string_view line : Lines(text)) {
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      entries.emplace(std::stoi(std::string(line.substr(7, equals - 7))), line.substr(equals + 1));
    }
    benchmark::DoNotOptimize(entries.size());
  }
  Finish(state);
}

}  // namespace

BENCHMARK(BM_StyleList_Load)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleList_Yardstick)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontNames_Read)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontNames_Yardstick)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberingList_Load)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberingList_Yardstick)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
