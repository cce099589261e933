// Ten keystrokes typed into a 400-line page of a shown, focused editor in one turn of the
// message loop, then the turn that carries out what they posted: the deferred updates make that
// one reformat, one state and one caret update. Side by side, the yardstick: the same ten
// keystrokes each followed by its own turn, which is what reformatting inside every change
// would cost. The counters report the full reformats each run made.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/shown_editor.h"
#include "richtext/editor/editor_control.h"

namespace {

constexpr int kKeys = 10;
constexpr int kLines = 400;

class CountingEditor : public qz::editor::TQZCustomRtfEdit {
 public:
  using TQZCustomRtfEdit::TQZCustomRtfEdit;
  void AutoSizeEditBox() override { ++Reformats; }  // runs once per full reformat
  int Reformats = 0;
};

std::string Page() {
  std::string text;
  for (int i = 0; i < kLines; ++i) text += "A line of a manual page that wraps once or twice in the window.\r\n";
  return text;
}

struct Shown : ShownEditor<CountingEditor> {
  Shown() : ShownEditor(Page(), kLines * 30) {}
};

void BM_KeysInOneTurn(benchmark::State& state) {
  Shown shown;
  shown.editor->Reformats = 0;
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) shown.editor->InputText("x");
    Shown::Run();
  }
  state.counters["reformats_per_run"] =
      benchmark::Counter(shown.editor->Reformats, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_KeysInOneTurn)->Unit(benchmark::kMillisecond);

void BM_Yardstick_KeysEachInItsOwnTurn(benchmark::State& state) {
  Shown shown;
  shown.editor->Reformats = 0;
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      shown.editor->InputText("x");
      Shown::Run();
    }
  }
  state.counters["reformats_per_run"] =
      benchmark::Counter(shown.editor->Reformats, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Yardstick_KeysEachInItsOwnTurn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
