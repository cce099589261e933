// Ten characters typed into a long paragraph of a shown, focused editor while their keys all
// wait in the queue (a fast typist or auto-repeat): the type-ahead gathers them and the engine
// takes them in one input call, measuring and wrapping the paragraph once. Side by side, the
// yardstick: the same ten keys each processed before the next arrives, one input call per
// character. The counters report the engine's input calls per run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/shown_editor.h"
#include "platform/ui/input_simulator.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"

namespace {

constexpr int kKeys = 10;
constexpr int kWords = 3000;

class CountingEditor : public qz::editor::TQZCustomRtfEdit {
 public:
  using TQZCustomRtfEdit::TQZCustomRtfEdit;
  void DoChange() override {
    ++Changes;
    TQZCustomRtfEdit::DoChange();
  }
  int Changes = 0;  // one per input call of a typed character or batch
};

std::string Page() {
  std::string text;
  for (int i = 0; i < kWords; ++i) text += "word ";
  return text;
}

struct Shown : ShownEditor<CountingEditor> {
  Shown() : ShownEditor(Page(), kWords * 5 / 2) {}
};

void BM_KeysWaitingTogether(benchmark::State& state) {
  Shown shown;
  shown.editor->Changes = 0;
  for (auto _ : state) {
    pw::SimulateText(*shown.form, "abcdefghij");
    Shown::Run();
  }
  state.counters["inputs_per_run"] = benchmark::Counter(shown.editor->Changes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_KeysWaitingTogether)->Unit(benchmark::kMillisecond);

void BM_Yardstick_KeysOneByOne(benchmark::State& state) {
  Shown shown;
  shown.editor->Changes = 0;
  const char* keys = "abcdefghij";
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      const char one[2] = {keys[i], 0};
      pw::SimulateText(*shown.form, one);
      Shown::Run();
    }
  }
  state.counters["inputs_per_run"] = benchmark::Counter(shown.editor->Changes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Yardstick_KeysOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
