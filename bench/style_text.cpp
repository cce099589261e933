// Style text as the native format writes and reads it once per paragraph: the style-text writer
// and reader on a typical paragraph style (fifteen words of every kind and four tabs) side by
// side with a yardstick that writes the same words as bare "id:value;" numbers with
// std::to_chars and reads them back with std::from_chars, the least any text form costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "richtext/model/attr_ids.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_style.h"

namespace {

// One style plus its two text forms, all made before the timed loops, so reading and writing start
// from the same content on both sides.
struct Sample {
  Sample() {
    using namespace qz::attr;
    style.SetFontName("Times New Roman");
    style.SetAttr(CharFontSize, 1100);
    style.SetColorAttr(CharColor, 0xFF);
    style.SetColorAttr(CharBGColor, 0x123456);
    style.SetAttr(CharStyleON, 3);
    style.SetAttr(CharStyleMask, 3);
    style.SetAttr(IndentLeft, 720);
    style.SetAttr(IndentRight, 360);
    // The only negative value set in the sample.
    style.SetAttr(IndentFirst, -360);
    style.SetAttr(SpaceBefore, 120);
    style.SetAttr(SpaceAfter, 240);
    style.SetAttr(Alignment, 3);
    style.SetAttr(NumberStyle, 4);
    style.SetAttr(NumberLevel, 2);
    style.SetStringAttr(NumberTEXT, u"\x01.\x02");
    // Gives tabs at 720, 1440, 2160 and 2880; the second argument alternates 1, 0, 1, 0 and the
    // third is 1 for the last tab alone.
    for (int i = 1; i <= 4; ++i) style.AddTab(720 * i, i % 2, i == 4 ? 1 : 0, 0);
    // Uses the same options as BM_StyleText_Write, so the size of this text can serve as that
    // benchmark's bytes per iteration.
    text = qz::StyleTextOf(style, qz::qzstShortNames | qz::qzstTabs);
    yardstickText = WriteBare(style);
  }

  // Splits each attribute word into id and value and writes them as "id:value;". A tab is written
  // as its whole packed word behind a "T", for example "T:720;" for a word of 720.
  static std::string WriteBare(const qz::TQZTextStyle& from) {
    std::string out;
    out.reserve(256);
    // Sixteen characters are enough for 32-bit numbers, which take at most 11 with a sign. A full
    // 64-bit value can need 20 and would not fit.
    char buffer[16];
    const auto add = [&](std::int64_t n) {
      // to_chars adds no terminating zero, so the returned end pointer is what bounds the append.
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
      out.append(buffer, end);
    };
    for (std::uint32_t word : from.Attrs()) {
      add(qz::QZAttrWordId(word));
      out += ':';
      add(qz::QZAttrWordValue(word));
      out += ';';
    }
    // The letter T cannot start a numeric id, so the reader tells tabs from words by the first
    // character alone.
    for (std::uint32_t tab : from.Tabs()) {
      out += "T:";
      add(tab);
      out += ';';
    }
    return out;
  }

  // Must stay declared before style, which is built with a pointer to it; members are destroyed in
  // reverse order, so props also outlives style.
  qz::TQZRTFProps props;
  qz::TQZTextStyle style{&props};
  qz::AnsiString text;
  std::string yardstickText;
};

// The text is created and destroyed inside the loop, so its allocation is part of the measured
// cost.
void BM_StyleText_Write(benchmark::State& state) {
  Sample sample;
  for (auto _ : state) {
    qz::AnsiString text = qz::StyleTextOf(sample.style, qz::qzstShortNames | qz::qzstTabs);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sample.text.size()));
}

// Bytes are counted with the yardstick's own text length. The two texts differ in size, so items
// per second is the fair figure to set beside the engine's.
void BM_StyleText_Write_Yardstick(benchmark::State& state) {
  Sample sample;
  for (auto _ : state) {
    std::string text = Sample::WriteBare(sample.style);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sample.yardstickText.size()));
}

void BM_StyleText_Read(benchmark::State& state) {
  Sample sample;
  // A second style over the same props. It is reused, so from the second iteration on the parse
  // meets a style that already went through one.
  qz::TQZTextStyle target(&sample.props);
  for (auto _ : state) {
    qz::ParseStyleString(target, nullptr, sample.text, true, false);
    benchmark::DoNotOptimize(target.Attrs().data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sample.text.size()));
}

void BM_StyleText_Read_Yardstick(benchmark::State& state) {
  Sample sample;
  // Declared outside the loop because clear() keeps the capacity: after the first iteration the
  // vectors no longer allocate.
  std::vector<std::uint32_t> words, tabs;
  for (auto _ : state) {
    words.clear();
    tabs.clear();
    const char* p = sample.yardstickText.data();
    const char* end = p + sample.yardstickText.size();
    // Each turn takes one item up to its semicolon. It relies on every item having both a colon
    // and a semicolon, as WriteBare writes them; after the last item p equals end and the loop
    // stops.
    while (p < end) {
      const char* colon = std::find(p, end, ':');
      const char* semi = std::find(colon, end, ';');
      // Parsed as 64 bits because a packed tab is an unsigned 32-bit word and may be above the
      // signed 32-bit range.
      std::int64_t value = 0;
      std::from_chars(colon + 1, semi, value);
      if (*p == 'T') {
        tabs.push_back(static_cast<std::uint32_t>(value));
      } else {
        int id = 0;
        std::from_chars(p, colon, id);
        // Packs id and value back into one word, the reverse of the split in WriteBare, so this
        // side also ends with usable attribute words.
        words.push_back(qz::QZAttrWord(id, static_cast<std::int32_t>(value)));
      }
      p = semi + 1;
    }
    benchmark::DoNotOptimize(words.data());
    benchmark::DoNotOptimize(tabs.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sample.yardstickText.size()));
}

}  // namespace

BENCHMARK(BM_StyleText_Write);
BENCHMARK(BM_StyleText_Write_Yardstick);
BENCHMARK(BM_StyleText_Read);
BENCHMARK(BM_StyleText_Read_Yardstick);

BENCHMARK_MAIN();
