// Typing 1,000 characters one by one into the middle of a 300-page document of 10 point Arial
// letter pages, each keystroke followed by what the editor does next: the partial reformat of
// the pages the engine names (or the full one it asks for), the page arrangement and the caret
// position. Side by side, the yardsticks: one full reformat of the same document, laid out again
// from its measurements (what every keystroke would cost without the partial reformat), and
// measured again from scratch. The counters report milliseconds per keystroke and per reformat.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"

namespace {

constexpr int kPages = 300;
constexpr int kKeys = 1000;

struct Document {
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  qz::doc::TQZRTFDataBlock* body = nullptr;
  cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
  pw::DeviceContext referenceDC{reference};
  pw::TCanvas referenceCanvas;
  qz::paint::TQZRTFEnginePaint engine{nullptr};
  qz::doc::TQZDocumentUndo undo{&document};
  qz::TParagraph* target = nullptr;  // the paragraph typed into
  int partial = 0, full = 0;         // reformats asked for

  Document() {
    qz::fmt::InstallBlockLayout();
    props.XResolution = props.YResolution = 96;
    referenceCanvas.SetHandle(&referenceDC);
    props.CanvasOverride = &referenceCanvas;
    document.SetRTFProps(&props);
    body = document.GetOrAddBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    engine.SetDocument(&document, nullptr);
    engine.LayoutResX = engine.LayoutResY = 96;
    engine.ScreenResolution = 96;
    engine.WindowWidth = 1000;
    engine.WindowHeight = 800;
    engine.EditOptions |= qz::qzActivateUndo;
    document.ActiveEngine = &engine;
    document.UndoRecorder = &undo;
    qz::TQZRTFSectionProps* section = document.GetSectionProps(0);
    section->SetPageWidth(12240);
    section->SetPageHeight(15840);
    section->SetLeftMargin(1440);
    section->SetRightMargin(1440);
    section->SetTopMargin(1440);
    section->SetBottomMargin(1440);
    qz::TQZAttrRecord record;
    record.Set(qz::attr::CharFont, static_cast<std::uint16_t>(props.GetFontNr("Arial")));
    record.Set(qz::attr::CharFontSize, 1000);
    const std::uint32_t word = props.AttrCache().AddCharAttr(record);
    const std::u16string text =
        u"The quick brown fox jumps over the lazy dog while the editor takes every key the user "
        u"types into this paragraph, which runs over two lines of the text area.";
    qz::TParagraph* last = nullptr;
    // About 28 paragraphs of two lines fill a page; a few more make the 300 pages.
    for (int i = 0; i < kPages * 29; ++i) {
      auto* par = new qz::TParagraph(body);
      par->SetTextWithAttr(text, word);
      par->MarkChanged();
      if (last != nullptr)
        last->InsertAfter(par);
      else
        body->FirstPar = par;
      last = par;
    }
    engine.SetActiveBlock(body);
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
    engine.DetachDocument();
    document.ActiveEngine = nullptr;
    referenceCanvas.SetHandle(nullptr);
    qz::doc::SetBlockReformat(nullptr);
    qz::fmt::SetSpecialTextMeasure(nullptr);
    qz::doc::SetPageRecordSource(nullptr);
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
    const auto begin = std::chrono::steady_clock::now();
    const int start = doc.target->CharCount / 2;
    cursor.PlaceCaret(doc.target, start);
    cursor.ReadCaretCharAttr();
    for (int k = 0; k < kKeys; ++k) {
      doc.engine.InputString(std::string(1, letters[static_cast<std::size_t>(k) % letters.size()]), true, 0);
      int x = 0, y = 0, height = 0, width = 0;
      doc.engine.GetCaretPos(x, y, -1, nullptr, height, width);
      benchmark::DoNotOptimize(y);
    }
    milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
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

// The whole text laid out again from its measurements.
void BM_FullReformat(benchmark::State& state) {
  Document& doc = Doc();
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) doc.engine.Reformat(false, false);
  state.counters["ms/reformat"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() /
      static_cast<double>(state.iterations());
  state.counters["pages"] = doc.body->GetPageCount();
}
BENCHMARK(BM_FullReformat)->Unit(benchmark::kMillisecond);

// The whole text measured and laid out again.
void BM_FullReformatRemeasured(benchmark::State& state) {
  Document& doc = Doc();
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) doc.engine.Reformat(true, false);
  state.counters["ms/reformat"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() /
      static_cast<double>(state.iterations());
  state.counters["pages"] = doc.body->GetPageCount();
}
BENCHMARK(BM_FullReformatRemeasured)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
