// Wrapping 10,000 paragraphs of 500 characters with fixed measurements (full mode), side by
// side with a yardstick: a plain greedy break loop over the same widths that records only
// line starts. The counters report paragraphs per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace {

constexpr int kParagraphs = 10000;
constexpr int kLength = 500;
constexpr int kLineWidth = 600;

// Each paragraph is the same pattern shifted by i: a space wherever k + i is a multiple of 7,
// otherwise a letter picked by (k + i) % 26. Words are thus six letters long, and neighbouring
// paragraphs start at different points of the pattern.
std::u16string SampleText(int i) {
  std::u16string text;
  for (int k = 0; static_cast<int>(text.size()) < kLength; ++k)
    text += (k + i) % 7 == 0 ? u' ' : static_cast<char16_t>(u'a' + (k + i) % 26);
  text.resize(kLength);
  return text;
}

// A space is 5 wide, other characters 6 to 10: 'a' has code 97, 97 % 5 is 2, so its width is 8.
int WidthOf(char16_t ch) { return ch == u' ' ? 5 : 6 + ch % 5; }

struct Corpus {
  // Declared before pars, so it is destroyed after the paragraphs that were given its address.
  qz::TQZRTFProps props;
  std::vector<std::unique_ptr<qz::TParagraph>> pars;
  std::vector<std::u16string> texts;
  Corpus() {
    props.XResolution = 1440;
    for (int i = 0; i < kParagraphs; ++i) {
      auto par = std::make_unique<qz::TParagraph>(&props, nullptr);
      texts.push_back(SampleText(i));
      par->SetTextWithAttr(texts.back(), 0);
      par->ResetMetrics();
      for (int k = 0; k < par->CharCount; ++k) {
        par->CharMetrics[static_cast<std::size_t>(k)].Width =
            static_cast<std::uint16_t>(WidthOf(texts.back()[static_cast<std::size_t>(k)]));
        par->CharMetrics[static_cast<std::size_t>(k)].Height = 12;
      }
      pars.push_back(std::move(par));
    }
  }
};

Corpus& TheCorpus() {
  // Built on the first call and shared by both benchmarks, which fetch it ahead of their timed
  // loops.
  static Corpus corpus;
  return corpus;
}

void BM_WordWrap(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  for (auto _ : state) {
    int lines = 0;
    for (auto& par : corpus.pars) {
      par->WordWrap(true, kLineWidth, 1);
      lines += par->LineCount();
    }
    benchmark::DoNotOptimize(lines);
  }
  state.counters["paragraphs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kParagraphs, benchmark::Counter::kIsRate);
}

// Greedy breaks after the last space, widths looked up from the same measurements.
void BM_GreedyYardstick(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  std::vector<int> starts;
  for (auto _ : state) {
    int lines = 0;
    for (std::size_t p = 0; p < corpus.pars.size(); ++p) {
      const std::u16string& text = corpus.texts[p];
      const auto& metrics = corpus.pars[p]->CharMetrics;
      starts.clear();
      starts.push_back(0);
      int x = 0;
      int lastSpace = -1;
      int xAtSpace = 0;
      for (int k = 0; k < static_cast<int>(text.size()); ++k) {
        const int w = metrics[static_cast<std::size_t>(k)].Width;
        // A space never starts a new line; it may hang past the edge. The test against
        // starts.back() stops a word wider than the line from breaking again at the same place.
        if (text[static_cast<std::size_t>(k)] != u' ' && x + w > kLineWidth && lastSpace > starts.back()) {
          starts.push_back(lastSpace);
          // The part of the word already passed moves to the new line: with x 595, xAtSpace 560
          // and w 8, x becomes 35, then 43.
          x -= xAtSpace;
        }
        x += w;
        if (text[static_cast<std::size_t>(k)] == u' ') {
          // The index after the space, which is where the next line would start.
          lastSpace = k + 1;
          xAtSpace = x;
        }
      }
      lines += static_cast<int>(starts.size());
    }
    benchmark::DoNotOptimize(lines);
  }
  state.counters["paragraphs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kParagraphs, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WordWrap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreedyYardstick)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
