// Ten characters typed into a long paragraph of a shown, focused editor while their keys all
// wait in the queue (a fast typist or auto-repeat): the type-ahead gathers them and the engine
// takes them in one input call, measuring and wrapping the paragraph once. Side by side, the
// yardstick: the same ten keys each processed before the next arrives, one input call per
// character. The counters report the engine's input calls per run.
//
// One key typed into a shown editor and the turn of the loop that repaints what it changed, at
// the start, the middle and the end of a 3,000-word paragraph and of a 300-page document (the
// goal: under 4 ms a key everywhere). Side by side, the yardstick: the same character put into
// the same paragraph of the model alone, without measuring or painting.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/shown_editor.h"
#include "platform/ui/input_simulator.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/paragraph.h"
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

// ---------------------------------------------------------------- one key, with its repaint

constexpr int kDocumentParagraphs = 6600;  // 25 words each: about 300 A4 pages
enum Where { kStart, kMiddle, kEnd };

std::string Document() {
  std::string text;
  for (int i = 0; i < kDocumentParagraphs; ++i) {
    for (int w = 0; w < 25; ++w) text += "word ";
    text += "\r\n";
  }
  return text;
}

// The editor on a page laid out as the viewer lays out its pages, the caret at the place asked.
struct ShownAt : ShownEditor<CountingEditor> {
  ShownAt(const std::string& text, Where where)
      : ShownEditor(text, where == kStart ? 0 : where == kMiddle ? static_cast<int>(text.size()) / 2
                                                                  : static_cast<int>(text.size())) {}
};

void BM_KeyShown(benchmark::State& state, const std::string& text) {
  ShownAt shown(text, static_cast<Where>(state.range(0)));
  for (auto _ : state) {
    pw::SimulateText(*shown.form, "x");
    ShownAt::Run();
  }
  const qz::TParagraph* par = shown.editor->GetTextCursor()->ActivePar;
  state.counters["paragraph_chars"] = par != nullptr ? par->CharCount : 0;
}

void BM_KeyShownInLongParagraph(benchmark::State& state) { BM_KeyShown(state, Page()); }
BENCHMARK(BM_KeyShownInLongParagraph)->Arg(kStart)->Arg(kMiddle)->Arg(kEnd)->Unit(benchmark::kMillisecond);

void BM_KeyShownIn300Pages(benchmark::State& state) { BM_KeyShown(state, Document()); }
BENCHMARK(BM_KeyShownIn300Pages)->Arg(kStart)->Arg(kMiddle)->Arg(kEnd)->Unit(benchmark::kMillisecond);

void BM_Yardstick_KeyInTheModelOnly(benchmark::State& state) {
  ShownAt shown(Page(), static_cast<Where>(state.range(0)));
  qz::doc::TQZRTFDataCursor& cursor = *shown.editor->GetTextCursor();
  qz::TParagraph* par = cursor.ActivePar;
  int at = cursor.CaretPos;
  for (auto _ : state) at = par->InsertTextWithAttr(at, u"x", qz::TQZAttrRecord());
  state.counters["paragraph_chars"] = par->CharCount;
}
BENCHMARK(BM_Yardstick_KeyInTheModelOnly)->Arg(kStart)->Arg(kMiddle)->Arg(kEnd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
