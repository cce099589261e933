// Laying out a generated 500-page document of mixed paragraphs (plain, justified, centred,
// tabbed, with spacing) into pages, side by side with a yardstick: a plain greedy line-breaking
// loop over the same measured widths that only counts lines and pages. The counters report
// pages per second and the bytes that the laid-out pages hold per page.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace {

constexpr int kPages = 500;
constexpr int kLineHeight = 200;
constexpr int kAreaWidth = 4000;
constexpr int kLinesPerPage = 10;  // a 2000-pixel text area

int WidthOf(char16_t ch) { return ch == u' ' ? 50 : 60 + ch % 50; }

// Metrics are set once; the layout never measures again, as after an edit-free reload.
class SetEngine : public qz::TQZRTFEngineBasis {
 public:
  void InitializePar(qz::TQZRTFDataBlock*, qz::TParagraph* par, int) override {
    par->CharMetrics.assign(static_cast<std::size_t>(par->CharCount), qz::TQZCharMetric{});
    for (int k = 0; k < par->CharCount; ++k) {
      qz::TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(k)];
      m.Width = static_cast<std::uint16_t>(WidthOf(par->Text[static_cast<std::size_t>(k)]));
      m.Height = kLineHeight;
      m.Ascent = kLineHeight - 40;
    }
    par->EndMarkHeight = kLineHeight;
    par->EndMarkAscent = kLineHeight - 40;
    par->ExcludeState(qz::parstate::Changed);
  }
  void SizeObject(int, qz::TParagraph*, qz::TQZTextObj*, int&, int&, int, int, int) override {}
};

struct Document {
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  qz::doc::TQZRTFDataBlock* body = nullptr;
  SetEngine engine;
  std::vector<qz::TParagraph*> pars;

  Document() {
    qz::fmt::InstallBlockLayout();
    props.XResolution = props.YResolution = 1440;
    document.SetRTFProps(&props);
    body = document.GetOrAddBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    document.ActiveEngine = &engine;
    qz::TQZRTFSectionProps* section = document.GetSectionProps(0);
    section->SetPageWidth(6000);
    section->SetPageHeight(4000);
    section->SetLeftMargin(1000);
    section->SetRightMargin(1000);
    section->SetTopMargin(1000);
    section->SetBottomMargin(1000);
    // Paragraphs of 2 to 5 lines until the greedy count reaches the page count.
    int lines = 0;
    for (int i = 0; lines < kPages * kLinesPerPage; ++i) {
      std::u16string text;
      const int length = 60 + (i * 37) % 120;
      for (int k = 0; static_cast<int>(text.size()) < length; ++k)
        text += (k + i) % 7 == 0 ? u' ' : static_cast<char16_t>(u'a' + (k + i) % 26);
      if (i % 5 == 3) text[3] = u'\t';
      auto* par = new qz::TParagraph(body);
      par->SetTextWithAttr(text, 0);
      if (qz::TParagraph* last = body->GetLastPar()) last->InsertAfter(par);
      else body->FirstPar = par;
      par->SetAttr(qz::attr::Alignment, i % 4);
      if (i % 6 == 5) par->SetAttr(qz::attr::SpaceBetween, -kLineHeight);
      engine.InitializePar(body, par, 0);
      pars.push_back(par);
      lines += GreedyLines(*par);
    }
  }

  // The yardstick: break after the last space that fits, else before the character.
  static int GreedyLines(const qz::TParagraph& par) {
    int lines = 1, width = 0, sinceSpace = 0;
    for (int k = 0; k < par.CharCount; ++k) {
      const int w = par.CharMetrics[static_cast<std::size_t>(k)].Width;
      if (par.Text[static_cast<std::size_t>(k)] == u' ') {
        width += w;
        sinceSpace = 0;
        continue;
      }
      if (width + w > kAreaWidth) {
        ++lines;
        width = sinceSpace > 0 && sinceSpace < width ? sinceSpace : 0;
        sinceSpace = width;
      }
      width += w;
      sinceSpace += w;
    }
    return lines;
  }
};

Document& TheDocument() {
  static Document doc;
  return doc;
}

void BM_PageLayout(benchmark::State& state) {
  Document& doc = TheDocument();
  int pages = 0;
  for (auto _ : state) {
    doc.body->Reformat(-1, -1);
    pages = doc.body->Pages().Count();
    benchmark::DoNotOptimize(pages);
  }
  // Bytes the laid-out pages hold: allocated with the pages minus allocated without.
  const std::size_t with = mallinfo2().uordblks;
  doc.body->Pages().Clear();
  const std::size_t without = mallinfo2().uordblks;
  doc.body->Reformat(-1, -1);
  state.counters["pages"] = pages;
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/page"] = pages > 0 ? static_cast<double>(with - without) / pages : 0;
}
BENCHMARK(BM_PageLayout)->Unit(benchmark::kMillisecond);

void BM_GreedyYardstick(benchmark::State& state) {
  Document& doc = TheDocument();
  int pages = 0;
  for (auto _ : state) {
    int lines = 0;
    for (const qz::TParagraph* par : doc.pars) lines += Document::GreedyLines(*par);
    pages = (lines + kLinesPerPage - 1) / kLinesPerPage;
    benchmark::DoNotOptimize(pages);
  }
  state.counters["pages"] = pages;
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
  // Only a line count per paragraph would be kept.
  state.counters["bytes/page"] = static_cast<double>(sizeof(int) * doc.pars.size()) / std::max(1, pages);
}
BENCHMARK(BM_GreedyYardstick)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
