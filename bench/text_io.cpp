// Reading and writing text through the reader and writer bases, as every format does: 256 KB of
// lines read byte by byte into paragraphs, in place from a memory stream and through the 8 KB
// buffer of any other stream, beside a yardstick that splits the same bytes into UTF-16 lines
// with no document at all; and the document written back character by character through the
// writer's buffer, beside a yardstick that appends the same characters to a string.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "platform/core/stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formatting/text_reader.h"
#include "richtext/formatting/text_writer.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace {

// Bytes behind the plain stream interface, so that the reader buffers them.
class PlainStream : public pw::TStream {
 public:
  // Keeps a reference, not a copy, so the string must outlive the stream; the static one returned
  // by Text() does.
  explicit PlainStream(const std::string& bytes) : bytes_(bytes) {}
  std::int32_t Read(void* buffer, std::int32_t count) override {
    // Limits the request to what is left. At the end n is 0, and after a seek past the end it is
    // negative; both return 0, the usual sign that no data remains.
    const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(bytes_.size()) - position_);
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  // Writing and resizing are there only because the base requires them; neither changes the bytes.
  std::int32_t Write(const void*, std::int32_t) override { return 0; }
  // Turns the offset into an absolute position: with 100 bytes, -10 from the end gives 90. The
  // result is not limited to the data, which Read copes with.
  std::int64_t Seek(std::int64_t offset, pw::TSeekOrigin origin) override {
    if (origin == pw::TSeekOrigin::soCurrent) offset += position_;
    if (origin == pw::TSeekOrigin::soEnd) offset += static_cast<std::int64_t>(bytes_.size());
    position_ = offset;
    return position_;
  }
  void SetSize(std::int64_t) override {}

 private:
  const std::string& bytes_;
  std::int64_t position_ = 0;
};

class LineReader : public qz::fmt::TQZCustomTextReader {
 public:
  using TQZCustomTextReader::TQZCustomTextReader;
  // The base Parse runs first and supplies the block; the text is then read into its body. A
  // paragraph is opened before the loop, so the first character has somewhere to go. Each newline
  // opens another, and text ending in a newline therefore leaves an empty last paragraph. A
  // negative value from ReadByte ends the input.
  qz::doc::TQZRTFDataBlock* Parse(pw::TStream& stream) override {
    qz::doc::TQZRTFDataBlock* block = TQZCustomTextReader::Parse(stream);
    SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    NewParagraph(80);
    for (int c = ReadByte(); c >= 0; c = ReadByte()) {
      if (c == '\n')
        NewParagraph(80);
      else
        AddAnsiChar(static_cast<std::uint8_t>(c), CodePage);
    }
    return block;
  }
};

class LineWriter : public qz::fmt::TQZCustomTextWriter {
 public:
  using TQZCustomTextWriter::TQZCustomTextWriter;
  // The only step this writer adds: a newline after each paragraph. The characters themselves are
  // left to the base class.
  bool ParagraphEnd(qz::TParagraph*, std::uint8_t, bool) override { return WriteByte('\n'); }
};

const std::string& Text() {
  static const std::string text = [] {
    std::string t;
    // The escapes are single bytes above 127, so the conversion from the code page meets more than
    // ASCII. A line is 69 bytes and whole lines are added until 256 KB is reached: 3800 lines,
    // 262,200 bytes. A hex escape swallows any hex digits after it, so take care when changing the
    // words.
    const std::string line = "The quick brown fox jumps over the lazy dog, caf\xE9 na\xEFve r\xE9sum\xE9 1234.\n";
    while (t.size() < 256 * 1024) t += line;
    return t;
  }();
  return text;
}

struct Document {
  Document() { document.SetRTFProps(&props); }
  // Declared before document, which is given a pointer to it, so that it also outlives the
  // document.
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
};

void Read(benchmark::State& state, bool inMemory) {
  Document doc;
  pw::TMemoryStream memory;
  memory.Write(Text().data(), static_cast<std::int32_t>(Text().size()));
  for (auto _ : state) {
    // A new object for each pass, so reading starts at position 0 again.
    PlainStream plain(Text());
    LineReader reader(&doc.document);
    // The two streams are different classes, so one is cast to the common base to give the
    // conditional expression a single type.
    qz::doc::TQZRTFDataBlock* block = reader.Parse(inMemory ? static_cast<pw::TStream&>(memory) : plain);
    benchmark::DoNotOptimize(block->FirstPar);
    // Without this the document would gain a block with every iteration, and later passes would
    // run on a larger document. The deletion is part of the measured time.
    doc.document.DeleteBlock(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_ReadFromMemory(benchmark::State& state) { Read(state, true); }
void BM_ReadBuffered(benchmark::State& state) { Read(state, false); }

void BM_ReadYardstick(benchmark::State& state) {
  for (auto _ : state) {
    // Starts with one empty line, as LineReader starts with one paragraph.
    std::vector<std::u16string> lines(1);
    for (const char c : Text()) {
      if (c == '\n')
        lines.emplace_back();
      else
        lines.back().push_back(static_cast<unsigned char>(c));
    }
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

// The document is parsed once before the loop, so only writing is timed. The output stream is new
// in each pass, so its growth is included.
void BM_Write(benchmark::State& state) {
  Document doc;
  pw::TMemoryStream memory;
  memory.Write(Text().data(), static_cast<std::int32_t>(Text().size()));
  LineReader reader(&doc.document);
  qz::doc::TQZRTFDataBlock* block = reader.Parse(memory);
  for (auto _ : state) {
    pw::TMemoryStream out;
    LineWriter writer(&doc.document);
    benchmark::DoNotOptimize(writer.WriteToStream(out, block, nullptr));
  }
  // Counts the size of the source text, not of the output, and BM_WriteYardstick does the same, so
  // the two rates share one basis.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_WriteYardstick(benchmark::State& state) {
  Document doc;
  pw::TMemoryStream memory;
  memory.Write(Text().data(), static_cast<std::int32_t>(Text().size()));
  LineReader reader(&doc.document);
  qz::doc::TQZRTFDataBlock* block = reader.Parse(memory);
  for (auto _ : state) {
    std::string out;
    // Walks the same parsed paragraphs as the writer does, through their sibling links, with none
    // of the writer's own work.
    for (qz::TParagraph* par = block->FirstPar; par != nullptr; par = par->NextSibling) {
      // Narrows each UTF-16 unit to its low byte, which is enough for characters up to U+00FF such
      // as the accented letters in the sample.
      for (int i = 0; i < par->CharCount; ++i) out.push_back(static_cast<char>(par->Text[static_cast<std::size_t>(i)]));
      out.push_back('\n');
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

// Both ways of reading come before their yardstick, and the writer before its own, so the figures
// to compare are printed together.
BENCHMARK(BM_ReadFromMemory);
BENCHMARK(BM_ReadBuffered);
BENCHMARK(BM_ReadYardstick);
BENCHMARK(BM_Write);
BENCHMARK(BM_WriteYardstick);

}  // namespace

BENCHMARK_MAIN();
