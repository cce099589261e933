// Painting 200 laid-out letter pages of 10 point Arial text into an image surface at the screen's
// 96 dots per inch through the page painter, side by side with a yardstick that draws the same
// text of every line straight through Cairo at the same places. The counters report pages per
// second.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bench/letter_document.h"
#include "platform/core/code_page.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/paint/page_painter.h"

namespace {

constexpr int kPages = 200;
constexpr int kWidth = 816, kHeight = 1056;  // letter at 96 dpi
constexpr double kFontPixels = 10.0 * 96 / 72;

// About 28 paragraphs of two lines fill a page; a few more pages than painted are laid out.
struct Document : qz::bench::LetterDocument {
  Document()
      : LetterDocument(kPages * 30,
                       u"The quick brown fox jumps over the lazy dog while the page painter draws every line of "
                       u"this paragraph, which runs over two lines of the text area.") {
    body->Reformat(-1, -1);
    engine.ArrangePages();
  }
};

Document& Doc() {
  static Document* doc = new Document;
  return *doc;
}

void BM_PagePainter(benchmark::State& state) {
  Document& doc = Doc();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  pw::DeviceContext dc(surface);
  pw::TCanvas canvas;
  canvas.SetHandle(&dc);
  const int pages = std::min(kPages, doc.engine.DesktopPageCount());
  for (auto _ : state)
    for (int i = 0; i < pages; ++i)
      doc.engine.PaintPage(i, 0, 0, 0, 0, canvas, qz::paint::qzpInPaintDesktop, 96, 96, -1, -1, 0);
  canvas.SetHandle(nullptr);
  cairo_surface_destroy(surface);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                 benchmark::Counter::kIsRate);
  state.counters["pages"] = pages;
}
BENCHMARK(BM_PagePainter)->Unit(benchmark::kMillisecond);

// The same lines' text drawn by Cairo's own text call on a white page.
void BM_CairoGlyphRuns(benchmark::State& state) {
  Document& doc = Doc();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontPixels);
  const int pages = std::min(kPages, doc.body->GetPageCount());
  for (auto _ : state) {
    for (int i = 0; i < pages; ++i) {
      auto* page = dynamic_cast<qz::fmt::TQZVirtPage*>(doc.body->GetVirtPage(i));
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      qz::fmt::TQZVirtPageLineInfo line;
      for (int k = 0; page->GetLineInfo(k, line); ++k) {
        if (line.Par == nullptr) continue;
        const int start = line.Par->LineStart(line.LineNumber);
        const int length = line.Par->LineLength(line.LineNumber);
        const std::u16string_view chars(line.Par->Text.data() + start, static_cast<std::size_t>(length));
        std::string utf8;
        pw::WideToMultiByte(pw::kCodePageUtf8, chars, utf8);
        cairo_move_to(cr, line.X, line.Y + line.Height * 0.8);
        cairo_show_text(cr, utf8.c_str());
      }
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CairoGlyphRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
