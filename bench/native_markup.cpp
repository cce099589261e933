// Reading and writing a generated 10 MB page in the native markup, beside two yardsticks over
// the same bytes in the same run: memcpy, and a bare tokenising pass that only finds tags,
// entities and text runs without building anything.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/reader_bench.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formats/native_markup_reader.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/model_heap.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace {

constexpr const char* kOptions = "SCRIVLO-nopageinfo,-nonumstyles,";

struct Fixture {
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  qz::doc::TQZRTFDataBlock* body = nullptr;
  std::string markup;

  Fixture() {
    document.SetRTFProps(&props);
    body = document.GetOrAddBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    qz::TQZStoredCharAttrInterface attrs(&document);
    attrs.SetCharAttr(qz::attr::CharFontSize, 1400);
    const std::uint32_t big = attrs.GetCharAttrIndex();
    const std::u16string line =
        u"The quick brown fox jumps over the lazy dog & keeps <running> \u20ACfor \"ever\" ";
    qz::TParagraph* last = nullptr;
    std::size_t written = 0;
    for (int n = 0; written < 10u << 20; ++n) {
      auto* par = new qz::TParagraph(body);
      std::u16string text;
      for (int k = 0; k < 4; ++k) text += line;
      par->SetTextWithAttr(text, 0);
      for (int i = 10; i < 20; ++i) par->CharAttr[static_cast<std::size_t>(i)] = big;
      if (last != nullptr) last->InsertAfter(par); else body->FirstPar = par;
      last = par;
      written += text.size() + 60;
    }
    markup = Write();
  }
  // Writes into the stream from its start; the stream keeps its memory from one save to the
  // next, as a file would, so that the figure is the writer's and not the heap's.
  void WriteInto(pw::TMemoryStream& out) {
    out.SetSize(0);
    qz::fmt::TSCRIVLOWriter writer(&document);
    writer.SetOptions(kOptions);
    writer.WriteToStream(out, body, nullptr);
  }
  std::string Write() {
    pw::TMemoryStream out;
    WriteInto(out);
    return std::string(out.View());
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_Memcpy(benchmark::State& state) { CopyBytes(state, Shared().markup); }

// Finds each tag, entity and text run; counts them so the pass is not optimised away.
void BM_BareTokenise(benchmark::State& state) {
  const std::string& markup = Shared().markup;
  for (auto _ : state) {
    std::size_t tags = 0, entities = 0, chars = 0;
    const char* p = markup.data();
    const char* end = p + markup.size();
    while (p < end) {
      if (*p == '<') {
        const void* close = std::memchr(p, '>', static_cast<std::size_t>(end - p));
        p = close != nullptr ? static_cast<const char*>(close) + 1 : end;
        ++tags;
      } else if (*p == '&') {
        const void* semi = std::memchr(p, ';', static_cast<std::size_t>(end - p));
        p = semi != nullptr ? static_cast<const char*>(semi) + 1 : end;
        ++entities;
      } else {
        ++chars;
        ++p;
      }
    }
    benchmark::DoNotOptimize(tags + entities + chars);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * markup.size()));
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The C library's heap and the model's own.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + qz::GetModelHeapUsage().Bytes;
}

// Beside the rate, what one read costs in memory: the heap the model of the page holds, per
// character of its text and per paragraph, and the pages faulted in while reading.
void ReadMeasured(benchmark::State& state) {
  Fixture& f = Shared();
  const long faults = MinorFaults();
  ReadRepeatedly<qz::fmt::TSCRIVLOReader>(state, f.document, f.markup, kOptions);
  state.counters["faults/read"] = static_cast<double>(MinorFaults() - faults) /
                                  static_cast<double>(state.iterations());
  pw::TMemoryStream in;
  in.Write(f.markup.data(), static_cast<std::int32_t>(f.markup.size()));
  in.Seek(0, pw::TSeekOrigin::soBeginning);
  const std::size_t before = HeapInUse();
  qz::fmt::TSCRIVLOReader reader(&f.document);
  reader.SetOptions(kOptions);
  qz::doc::TQZRTFDataBlock* block = reader.Parse(in);
  const std::size_t held = HeapInUse() - before;
  std::size_t chars = 0, paragraphs = 0;
  for (const qz::TParagraph* par = block->FirstPar; par != nullptr; par = par->NextSibling) {
    chars += static_cast<std::size_t>(par->CharCount);
    ++paragraphs;
  }
  f.document.DeleteBlock(block);
  state.counters["heap/char"] = static_cast<double>(held) / static_cast<double>(chars);
  state.counters["heap/par"] = static_cast<double>(held) / static_cast<double>(paragraphs);
}

// A fixed threshold: the C library would otherwise raise it once the fixture's large strings
// were freed, and keep the freed heap as the kept-heap figure does. The model heap keeps one
// empty area, as the threshold keeps a little: what a read frees and takes again at once.
void BM_NativeRead(benchmark::State& state) {
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  qz::SetModelHeapKeptAreas(1);
  ReadMeasured(state);
  qz::SetModelHeapKeptAreas(qz::kModelHeapKeptAreas);
}

// The same read while the C library and the model heap keep the memory freed by the iteration
// before, as in a program that has run a while: the difference to BM_NativeRead is the cost of
// faulting in fresh pages for the model of a 10 MB page.
void BM_NativeReadKeptHeap(benchmark::State& state) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  ReadMeasured(state);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

void BM_NativeWrite(benchmark::State& state) {
  Fixture& f = Shared();
  pw::TMemoryStream out;
  for (auto _ : state) {
    f.WriteInto(out);
    benchmark::DoNotOptimize(out.Memory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.markup.size()));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTokenise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeReadKeptHeap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
