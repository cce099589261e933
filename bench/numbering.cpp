// The numbering entry of a paragraph, as the paragraph number text asks for it once per
// numbered paragraph: the numbering collection's look-up (base style first, then the entry of
// the number, or of the level in an outline group) side by side with a yardstick that keeps
// the entries in a hash map by number and level. Collections hold the default numbering plus
// `range(0)` list styles that documents add.
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"

namespace {

struct Paragraphs {
  explicit Paragraphs(int extraStyles) {
    qz::TQZRTFNumberStyleCollection& numbering = props.NumberStyles();
    for (int i = 0; i < extraStyles; ++i)
      numbering.FindOrAddNumberStyle(qz::qz_1, u"", u".", "", 0, 0, false, 360 + 20 * i, 0);
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < numbering.Count(); ++i)
      if (numbering.GetItem(i)->Group == 0) numbers.push_back(numbering.GetItem(i)->ID());
    const std::int32_t outline = numbering.FindOrAddOutlineStyle(1, 1)->ID();
    std::mt19937 rng(11);
    for (int i = 0; i < 1000; ++i) {
      auto par = std::make_unique<qz::TQZTextStyle>(&props);
      if (i % 4 == 0) {
        par->SetAttr(qz::attr::NumberStyle, outline);
        par->SetAttr(qz::attr::NumberLevel, 1 + static_cast<int>(rng() % 9));
      } else {
        par->SetAttr(qz::attr::NumberStyle, numbers[rng() % numbers.size()]);
      }
      pars.push_back(std::move(par));
    }
  }

  qz::TQZRTFProps props;
  std::vector<std::unique_ptr<qz::TQZTextStyle>> pars;
};

void BM_ParNumberStyle_Collection(benchmark::State& state) {
  Paragraphs paragraphs(static_cast<int>(state.range(0)));
  const qz::TQZRTFNumberStyleCollection& numbering = paragraphs.props.NumberStyles();
  for (auto _ : state) {
    std::int32_t sum = 0;
    for (const auto& par : paragraphs.pars) {
      std::int32_t level = 0;
      bool restart = false;
      if (const qz::TQZRTFNumberingStyle* entry = numbering.GetParNumberStyle(par.get(), level, restart))
        sum += entry->Number();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paragraphs.pars.size()));
}

void BM_ParNumberStyle_HashMap(benchmark::State& state) {
  Paragraphs paragraphs(static_cast<int>(state.range(0)));
  const qz::TQZRTFNumberStyleCollection& numbering = paragraphs.props.NumberStyles();
  // Key: number for single styles, group << 8 | level (negated) for outline entries.
  std::unordered_map<std::int64_t, const qz::TQZRTFNumberingStyle*> byKey;
  std::unordered_map<std::int32_t, std::int32_t> groupOf;
  for (int i = numbering.Count() - 1; i >= 0; --i) {
    const qz::TQZRTFNumberingStyle* entry = numbering.GetNumberItem(i);
    byKey[entry->Number()] = entry;
    groupOf[entry->Number()] = entry->Group;
    if (entry->Group > 0) byKey[-(std::int64_t{entry->Group} << 8 | entry->LevelInGroup)] = entry;
  }
  for (auto _ : state) {
    std::int32_t sum = 0;
    for (const auto& par : paragraphs.pars) {
      const std::int32_t number = par->GetAttrDef(qz::attr::NumberStyle, 0);
      const std::int32_t level = par->GetAttrDef(qz::attr::NumberLevel, 0);
      const auto group = groupOf.find(number);
      const std::int64_t key = group != groupOf.end() && group->second > 0 && level > 0
                                   ? -(std::int64_t{group->second} << 8 | level)
                                   : number;
      const auto found = byKey.find(key);
      if (found != byKey.end()) sum += found->second->Number();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paragraphs.pars.size()));
}

BENCHMARK(BM_ParNumberStyle_Collection)->Arg(0)->Arg(100);
BENCHMARK(BM_ParNumberStyle_HashMap)->Arg(0)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
