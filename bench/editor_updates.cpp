// Ten keystrokes typed into a 400-line page of a shown, focused editor in one turn of the
// message loop, then the turn that carries out what they posted: the deferred updates make that
// one reformat, one state and one caret update. Side by side, the yardstick: the same ten
// keystrokes each followed by its own turn, which is what reformatting inside every change
// would cost. The counters report the full reformats each run made.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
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

struct Shown {
  pw::TManualClock clock;
  std::unique_ptr<pw::TForm> form;
  CountingEditor* editor = nullptr;

  Shown() {
    pw::Application().SetClock(&clock);
    form = std::make_unique<pw::TForm>(nullptr);
    form->SetBounds(0, 0, 800, 600);
    editor = new CountingEditor(form.get());
    editor->SetBounds(0, 0, 780, 580);
    editor->SetParent(form.get());
    form->EndLoading();
    form->Show();
    std::string text;
    for (int i = 0; i < kLines; ++i) text += "A line of a manual page that wraps once or twice in the window.\r\n";
    editor->LoadFromString(text, "ANSI", true);
    editor->SetFocus();
    editor->SetCPPosition(kLines * 30);
    Run();
  }
  ~Shown() {
    form.reset();
    pw::Application().ProcessMessages();
    pw::Application().SetClock(nullptr);
  }
  static void Run() { pw::Application().ProcessMessages(); }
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
