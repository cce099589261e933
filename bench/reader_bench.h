// What the readers' benchmarks share: the yardstick of copying the same bytes with memcpy, the
// most any pass over them could reach, and the timed loops that read the bytes again and again
// and write a block again and again.
#ifndef BENCH_READER_BENCH_H
#define BENCH_READER_BENCH_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"

inline void CopyBytes(benchmark::State& state, const std::string& bytes) {
  std::vector<char> target(bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Reads the bytes into the document with a new reader of the class each time; the block read is
// dropped outside the timed part.
template <class Reader>
void ReadRepeatedly(benchmark::State& state, qz::doc::TQZRTFDataCollection& document,
                    const std::string& bytes, const char* options) {
  pw::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  for (auto _ : state) {
    in.Seek(0, pw::TSeekOrigin::soBeginning);
    Reader reader(&document);
    reader.SetOptions(options);
    qz::doc::TQZRTFDataBlock* block = reader.Parse(in);
    state.PauseTiming();
    document.DeleteBlock(block);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Writes the block with a new writer of the class each time, into a stream kept between the
// rounds; the figure is MB/s of the writer's own output.
template <class Writer>
void WriteRepeatedly(benchmark::State& state, qz::doc::TQZRTFDataCollection& document,
                     qz::doc::TQZRTFDataBlock* block, const char* options) {
  pw::TMemoryStream out;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    out.Clear();
    Writer writer(&document);
    writer.SetOptions(options);
    writer.WriteToStream(out, block, nullptr);
    bytes += out.DataSize();
  }
  state.SetBytesProcessed(bytes);
  state.counters["bytes"] = static_cast<double>(out.DataSize());
}

#endif  // BENCH_READER_BENCH_H
