// Typing 1,000 characters one by one into the middle of a 300-page document of 10 point Arial
// letter pages, each keystroke followed by what the editor does next: the partial reformat of
// the pages the engine names (or the full one it asks for), the page arrangement and the caret
// position. Side by side, the yardsticks: one full reformat of the same document, laid out again
// from its measurements (what every keystroke would cost without the partial reformat), and
// measured again from scratch. The counters report processor milliseconds per keystroke and per
// reformat.
#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>
#include <string>

#include "bench/letter_document.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"

namespace {

// The thread's processor time: the figures stay put on a busy machine.
double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

constexpr int kPages = 300;  // about; the counter reports the count
constexpr int kKeys = 1000;

// About 28 paragraphs of two lines fill a page; a few more make the 300 pages.
struct Document : qz::bench::LetterDocument {
  qz::doc::TQZDocumentUndo undo{&document};
  qz::TParagraph* target = nullptr;  // the paragraph typed into
  int partial = 0, full = 0;         // reformats asked for

  Document()
      : LetterDocument(kPages * 29,
                       u"The quick brown fox jumps over the lazy dog while the editor takes every key the user "
                       u"types into this paragraph, which runs over two lines of the text area.") {
    engine.WindowWidth = 1000;
    engine.WindowHeight = 800;
    engine.EditOptions |= qz::qzActivateUndo;
    document.UndoRecorder = &undo;
    engine.Reformat(false, false);
    for (qz::TParagraph* par = body->FirstPar; par != nullptr && target == nullptr; par = par->NextSibling)
      if (par->PageOfLine(0) == body->GetPageCount() / 2) target = par;
    qz::doc::TQZRTFDataCursor& cursor = document.GetCursor();
    cursor.SetRTFDataBlock(body);
    cursor.SetRTFEngine(&engine);
    // The editor's reaction to the engine's requests: a partial reformat of the named pages.
    engine.OnNotify = [this](qz::fmt::TQZRTFEngineBasis*, int& code, qz::TQZRTFDataBlock*) {
      if (code == qz::doc::qznPartialReformat) {
        ++partial;
        body->Reformat(document.PartialReformatFirst, document.PartialReformatLast);
        engine.ArrangePages();
        engine.CalcPagePositions();
      } else if (code == qz::doc::qznTextChanged) {
        ++full;  // the engine reformats the whole text itself
      }
    };
  }
  ~Document() {
    engine.OnNotify = nullptr;
    document.UndoRecorder = nullptr;
  }
};

Document& Doc() {
  static Document* doc = new Document;
  return *doc;
}

void BM_TypingKeystrokes(benchmark::State& state) {
  Document& doc = Doc();
  qz::doc::TQZRTFDataCursor& cursor = doc.document.GetCursor();
  const std::string letters = "typing into the middle of a long text ";
  doc.partial = doc.full = 0;
  double milliseconds = 0;
  for (auto _ : state) {
    const double begin = CpuMilliseconds();
    const int start = doc.target->CharCount / 2;
    cursor.PlaceCaret(doc.target, start);
    cursor.ReadCaretCharAttr();
    for (int k = 0; k < kKeys; ++k) {
      doc.engine.InputString(std::string(1, letters[static_cast<std::size_t>(k) % letters.size()]), true, 0);
      int x = 0, y = 0, height = 0, width = 0;
      doc.engine.GetCaretPos(x, y, -1, nullptr, height, width);
      benchmark::DoNotOptimize(y);
    }
    milliseconds += CpuMilliseconds() - begin;
    // The typed text goes again, untimed, so that every round types into the same text.
    state.PauseTiming();
    doc.target->DeleteChars(start, kKeys);
    doc.target->MarkChanged();
    doc.undo.ClearUndo();
    doc.engine.Reformat(false, false);
    state.ResumeTiming();
  }
  state.counters["ms/keystroke"] = milliseconds / (static_cast<double>(state.iterations()) * kKeys);
  state.counters["partial/round"] = static_cast<double>(doc.partial) / static_cast<double>(state.iterations());
  state.counters["full/round"] = static_cast<double>(doc.full) / static_cast<double>(state.iterations());
  state.counters["pages"] = doc.body->GetPageCount();
}
BENCHMARK(BM_TypingKeystrokes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole text laid out again: from its measurements (argument 0, what the engine's full
// reformat after an edit costs) or measured again from scratch (1).
void BM_FullReformat(benchmark::State& state) {
  Document& doc = Doc();
  const bool remeasure = state.range(0) != 0;
  const double begin = CpuMilliseconds();
  for (auto _ : state) doc.engine.Reformat(remeasure, false);
  state.counters["ms/reformat"] =
(CpuMilliseconds() - begin) / static_cast<double>(state.iterations());
  state.counters["pages"] = doc.body->GetPageCount();
}
BENCHMARK(BM_FullReformat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
