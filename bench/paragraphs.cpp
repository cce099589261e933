// A document of 100,000 paragraphs: building it (text with one attribute word per character,
// a small table every hundred paragraphs) and walking it in document order, side by side with a
// yardstick that keeps each paragraph as a std::u16string with a std::vector of attribute words.
// The counters report paragraphs per second and the heap bytes held per paragraph.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace {

// Fills two kinds of containers from one cyclic set of sample texts and times first the filling,
// then a full read of the result. MeasureBuild takes a pair of callables, one making an empty
// document and one filling it, so both build benchmarks share its timer pauses and heap readings.
// The walk benchmarks build once before their timed loop and then sum characters and attribute
// words. The property store is created before the blocks that point to it and has to outlive them.
constexpr int kParagraphs = 100000;

// Text of 40 to 80 characters, the same for every run.
std::u16string SampleText(int i) {
  static const char16_t* const kWords[] = {u"the", u"manual", u"page", u"shows", u"a", u"table",
                                           u"of", u"contents", u"and", u"every", u"topic"};
  std::u16string text;
  // The length depends on i alone: 0 gives 40, and 1 gives 40 + 7919 % 41 = 46.
  const std::size_t length = 40 + static_cast<std::size_t>(i * 7919 % 41);
  // The step of 3 shares no factor with the 11 words, so the walk through the list meets them all
  // before it repeats.
  for (int w = i; text.size() < length; w += 3) {
    if (!text.empty()) text += u' ';
    text += kWords[static_cast<std::size_t>(w) % std::size(kWords)];
  }
  // The loop stops at or past the length, so this can only shorten: for i = 0 it cuts 42
  // characters to 40 and the final "topic" becomes "top".
  text.resize(length);
  return text;
}

class BenchBlock : public qz::TQZRTFDataBlock {
 public:
  explicit BenchBlock(qz::TQZRTFProps* props) { Props = props; }
  // Clear has to run here, while the object is still a BenchBlock; a base destructor could not
  // reach this override.
  ~BenchBlock() override { Clear(); }
  // Relies on DeletePar moving FirstPar on, since the loop ends only when that is null. An empty
  // block passes straight through.
  void Clear() override {
    while (FirstPar != nullptr) FirstPar->DeletePar();
  }
  qz::TParagraph* GetLastPar() override { return FirstPar != nullptr ? FirstPar->LastSibling() : nullptr; }
  int GetPageCount() const override { return 0; }
  void Reformat(int, int) override {}
  qz::TQZVirtPage* GetVirtPage(int) override { return nullptr; }
};

// Builds the document into the block; answers the number of paragraphs made.
int BuildParagraphs(BenchBlock& block, const std::vector<std::u16string>& texts) {
  qz::TParagraph* last = nullptr;
  int made = 0;
  // Keeping the tail in last saves searching for it at each append; the first paragraph becomes
  // the block's FirstPar instead.
  const auto link = [&](qz::TParagraph* par) {
    if (last != nullptr)
      last->InsertAfter(par);
    else
      block.FirstPar = par;
    last = par;
  };
  // Tables, rows and cells count too, so 100 steps make 99 + 7 = 106 paragraphs. After 943 such
  // rounds made is 99,958, and 42 plain paragraphs bring it to exactly 100,000. The test runs only
  // between steps, so a different kParagraphs could be overshot by up to 6.
  for (int i = 0; made < kParagraphs; ++i) {
    if (i % 100 == 99) {
      auto* table = new qz::TParagraph(&block);
      table->SetParType(qz::ptTable);
      ++made;
      for (int r = 0; r < 2; ++r) {
        qz::TParagraph* row = table->AppendChild(nullptr);
        row->SetParType(qz::ptRow);
        ++made;
        for (int c = 0; c < 2; ++c) {
          qz::TParagraph* cell = row->AppendChild(nullptr);
          cell->IncludeState(qz::parstate::Cell);
          // Sample texts have at least 40 characters, so taking 12 here and inserting at 4 further
          // down stay in range.
          cell->SetTextWithAttr(texts[static_cast<std::size_t>(i) % texts.size()].substr(0, 12), 1);
          ++made;
        }
      }
      link(table);
      continue;
    }
    auto* par = new qz::TParagraph(&block);
    const std::u16string& text = texts[static_cast<std::size_t>(i) % texts.size()];
    par->SetTextWithAttr(text, 1);
    // BuildYardstick must make the same edit, or the two sides no longer hold comparable text.
    par->InsertText(4, u"bold ", 2);
    link(par);
    ++made;
  }
  return made;
}

// Attrs keeps one entry per character of Text; the walk indexes both up to Text.size().
struct YardstickPar {
  std::u16string Text;
  std::vector<std::uint32_t> Attrs;
};

int BuildYardstick(std::vector<YardstickPar>& pars, const std::vector<std::u16string>& texts) {
  for (int i = 0; static_cast<int>(pars.size()) < kParagraphs; ++i) {
    YardstickPar par;
    const std::u16string& text = texts[static_cast<std::size_t>(i) % texts.size()];
    par.Attrs.assign(text.size(), 1);
    par.Text.reserve(text.size() + 5);
    // Text 0 begins "the shows", so its first four characters, the insertion and the rest give
    // "the bold shows".
    par.Text.append(text, 0, 4).append(u"bold ").append(text, 4);
    // Adds as many words as the text gained, at the same position: 40 + 5 = 45 of each for text 0.
    par.Attrs.insert(par.Attrs.begin() + 4, 5, 2);
    pars.push_back(std::move(par));
  }
  return static_cast<int>(pars.size());
}

std::vector<std::u16string> Texts() {
  std::vector<std::u16string> texts;
  for (int i = 0; i < 997; ++i) texts.push_back(SampleText(i));
  return texts;
}

// Counts the bytes in glibc's allocated heap chunks; buffers freed during a build have dropped out
// by the second reading.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Times `build` on a fresh document made by `make` and counts the heap bytes it leaves held.
template <class Make, class Build>
void MeasureBuild(benchmark::State& state, Make make, Build build) {
  std::size_t bytes = 0;
  int made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto document = make();
    // Read after make, so the empty document is not charged to the paragraphs.
    const std::size_t before = HeapInUse();
    state.ResumeTiming();
    made = build(*document);
    state.PauseTiming();
    // Read before reset, while the document still holds its memory. The counters report the last
    // round's values.
    bytes = HeapInUse() - before;
    document.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * made);
  state.counters["bytes_per_par"] = static_cast<double>(bytes) / made;
}

void BM_Build_Paragraphs(benchmark::State& state) {
  const auto texts = Texts();
  qz::TQZRTFProps props;
  MeasureBuild(
      state, [&] { return std::make_unique<BenchBlock>(&props); },
      [&](BenchBlock& block) { return BuildParagraphs(block, texts); });
}

void BM_Build_Yardstick(benchmark::State& state) {
  const auto texts = Texts();
  MeasureBuild(
      state, [] { return std::make_unique<std::vector<YardstickPar>>(); },
      [&](std::vector<YardstickPar>& pars) { return BuildYardstick(pars, texts); });
}

// Visits every paragraph in document order and reads its text and attribute words.
void BM_Walk_Paragraphs(benchmark::State& state) {
  const auto texts = Texts();
  qz::TQZRTFProps props;
  BenchBlock block(&props);
  const int made = BuildParagraphs(block, texts);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const qz::TParagraph* par = block.FirstPar; par != nullptr; par = par->NextPar()) {
      const char16_t* text = par->Text.data();
      const std::uint32_t* attrs = par->CharAttr.data();
      // One count bounds both arrays, so each must hold at least CharCount entries.
      const auto count = static_cast<std::size_t>(par->CharCount);
      for (std::size_t i = 0; i < count; ++i) sum += text[i] + attrs[i];
    }
    // Without a use of sum the compiler could drop the whole walk.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * made);
}

void BM_Walk_Yardstick(benchmark::State& state) {
  const auto texts = Texts();
  std::vector<YardstickPar> pars;
  const int made = BuildYardstick(pars, texts);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const YardstickPar& par : pars)
      for (std::size_t i = 0; i < par.Text.size(); ++i) sum += par.Text[i] + par.Attrs[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * made);
}

}  // namespace

// A round handles 100,000 paragraphs, hence milliseconds instead of the default nanoseconds.
BENCHMARK(BM_Build_Paragraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build_Yardstick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk_Paragraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk_Yardstick)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
