// Reading a generated 50-page RTF document with character and paragraph formatting, borders,
// tabs and tables, in the verbose form word processors write (every paragraph resets and
// restates its formatting, every run is a group of its own). Beside it in the same run: the
// native markup reader on the same document (the RTF read once and written as native markup)
// and memcpy over the RTF bytes. Each figure is MB/s of its own input.
// Writing the same document read in: the RTF writer beside the native markup writer, each
// figure MB/s of its own output.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/reader_bench.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formats/native_markup_reader.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/formats/rtf_writer.h"
#include "richtext/model/property_store.h"

namespace {

// Generates one RTF text in memory and gives it, or what was read from it, to each benchmark.
// Document assembles the text from Paragraph and Run. Fixture parses it into a block and writes
// that block out as native markup, so the readers get the two texts and the writers get the block.
// The benchmarks share one fixture and its document collection, and the timed reads remove the
// blocks they add.
constexpr int kPages = 50;

// Both arguments are joined directly to a control word, so properties must be empty or start with
// a backslash, and runs with a brace or backslash. A leading letter or digit would be read as part
// of \langfe2052 or \ltrpar.
std::string Paragraph(const char* properties, const std::string& runs) {
  return std::string("\\pard\\plain \\s0\\rtlch\\af5\\afs24\\alang1081 \\ltrch\\lang1033\\langfe2052\\hich\\af3"
                     "\\loch\\nowidctlpar\\hyphpar0\\ltrpar\\cf0\\f3\\fs24\\lang1033\\kerning1\\dbch\\af5\\langfe2052") +
         properties + "\\ltrpar" + runs + "\n\\par ";
}

// The newline ends \loch without becoming text. Without it " and " would lose its first space as
// the word's delimiter, and "red italics" would run into the word. The braces keep bold or italics
// inside the run. The text is not escaped, so control words in it take effect.
std::string Run(const char* properties, const char* text) {
  return std::string("{\\loch") + properties + "\\loch\n" + text + "}";
}

std::string Document() {
  // The tables precede the text that refers to them by number. The empty first colour entry is
  // number 0, which makes \cf3 the red entry and \cbpat4 the grey one.
  std::string rtf =
      "{\\rtf1\\ansi\\deff3\\adeflang1025\n"
      "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\froman\\fprq2\\fcharset2 Symbol;}"
      "{\\f2\\fswiss\\fprq2\\fcharset0 Arial;}{\\f3\\froman\\fprq2\\fcharset0 Liberation Serif{\\*\\falt Times New Roman};}"
      "{\\f4\\fswiss\\fprq2\\fcharset0 Liberation Sans{\\*\\falt Arial};}{\\f5\\fnil\\fprq2\\fcharset0 DejaVu Sans;}}\n"
      "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red255\\green0\\blue0;\\red192\\green192\\blue192;}\n"
      "{\\stylesheet{\\s0\\snext0 Normal;}{\\s1\\sbasedon0\\snext0\\b\\fs32 Heading 1;}}\n"
      "{\\*\\generator Bench;}{\\info{\\title Fifty pages}}\\deftab709\n"
      "\\paperh16838\\paperw11906\\margl1134\\margr1134\\margt1134\\margb1134\\sectd\\sbknone"
      "\\pgwsxn11906\\pghsxn16838\\marglsxn1134\\margrsxn1134\\margtsxn1134\\margbsxn1134\n";
  const char* sentence =
      "The quick brown fox jumps over the lazy dog while the manual explains every control of the form. ";
  for (int page = 0; page < kPages; ++page) {
    // \pagebb starts each chapter on a new page, so the page count follows kPages and not just the
    // amount of text.
    rtf += Paragraph("\\pagebb\\sb240\\sa120\\keepn\\ql", Run("\\b\\fs32", ("Chapter " + std::to_string(page + 1)).c_str()));
    for (int p = 0; p < 6; ++p) {
      std::string runs;
      for (int s = 0; s < 3; ++s) {
        runs += Run("", sentence);
        runs += Run("\\b", "Bold words");
        runs += Run("", " and ");
        runs += Run("\\i\\cf3", "red italics");
        runs += Run("", " with caf\\u233\\'e9 and \\u8364\\'80 signs. ");
      }
      // Even paragraphs are justified with a hanging indent, their first line starting at 567 -
      // 283 = 284 twips; odd ones are left aligned. The line spacing is 276 / 240 = 1.15.
      rtf += Paragraph(p % 2 == 0 ? "\\sl276\\slmult1\\qj\\li567\\fi-283\\sb0\\sa140" : "\\sl276\\slmult1\\ql\\sb0\\sa140", runs);
    }
    // A tab's kind and leader come before the \tx they apply to: left at 1440 twips, centred at
    // 4320, right with dots at 7200.
    rtf += Paragraph("\\box\\brdrs\\brdrw10\\brdrcf1\\brsp72\\cbpat4\\tx1440\\tqc\\tx4320\\tldot\\tqr\\tx7200",
                     Run("", "Name\\tab Centre\\tab Right"));
    for (int row = 0; row < 4; ++row) {
      // \cellx sets a cell's right edge and closes the borders stated before it. The last edge
      // equals the text width, 11906 - 2 * 1134 = 9638; the others lie at one and two thirds of
      // it.
      rtf += "\\trowd\\trql\\ltrrow\\trpaddft3\\trpaddt55\\trpaddfl3\\trpaddl55\\clbrdrt\\brdrs\\brdrw10\\brdrcf1"
             "\\clbrdrl\\brdrs\\brdrw10\\brdrcf1\\clbrdrb\\brdrs\\brdrw10\\brdrcf1\\cellx3212"
             "\\clbrdrt\\brdrs\\brdrw10\\brdrcf1\\clbrdrb\\brdrs\\brdrw10\\brdrcf1\\cellx6425"
             "\\clbrdrt\\brdrs\\brdrw10\\brdrcf1\\clbrdrr\\brdrs\\brdrw10\\brdrcf1\\cellx9638";
      // The number of cells has to match the three \cellx of the row.
      for (int cell = 0; cell < 3; ++cell)
        rtf += "\\pard\\plain \\s0\\rtlch\\af5\\afs24 \\ltrch\\hich\\af3\\loch\\f3\\fs24\\intbl\\ql\\ltrpar" +
               Run(cell == 0 ? "\\b" : "", ("Cell " + std::to_string(row) + "." + std::to_string(cell)).c_str()) +
               "\\cell";
      rtf += "\\row\\pard";
    }
  }
  // Closes the group that the header's first brace opened.
  rtf += "\\par }";
  return rtf;
}

struct Fixture {
  // Declared before document, which is handed its address, so that it is destroyed after it.
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  std::string rtf;
  std::string markup;
  qz::doc::TQZRTFDataBlock* block = nullptr;  // the document read once, for the writers

  // The text is generated before the body runs, as ReadRTF takes it from the member.
  Fixture() : rtf(Document()) {
    document.SetRTFProps(&props);
    block = ReadRTF();
    qz::fmt::TSCRIVLOWriter writer(&document);
    writer.SetOptions("SCRIVLO-nopageinfo,-nonumstyles,");
    pw::TMemoryStream out;
    writer.WriteToStream(out, block, nullptr);
    // Copied, since the stream ends with the constructor.
    markup.assign(out.View());
  }
  qz::doc::TQZRTFDataBlock* ReadRTF() {
    pw::TMemoryStream in;
    in.Write(rtf.data(), static_cast<std::int32_t>(rtf.size()));
    // Writing leaves the position at the end, so Parse would otherwise start there.
    in.Seek(0, pw::TSeekOrigin::soBeginning);
    qz::fmt::TQZRTFReader reader(&document);
    reader.SetOptions("RTF");
    return reader.Parse(in);
  }
};

// Built on the first call, whichever benchmark that is. The calls are made as arguments, before
// the timed loops start, so the set-up is not measured.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_Memcpy(benchmark::State& state) { CopyBytes(state, Shared().rtf); }

// Parses into the collection that also holds the fixture's block; ReadRepeatedly deletes the block
// it has just parsed and leaves that one for the writers.
void BM_RTFRead(benchmark::State& state) {
  ReadRepeatedly<qz::fmt::TQZRTFReader>(state, Shared().document, Shared().rtf, "RTF-nopageinfo,");
}

// Reads with the options the fixture wrote the markup with; change the two together.
void BM_NativeRead(benchmark::State& state) {
  ReadRepeatedly<qz::fmt::TSCRIVLOReader>(state, Shared().document, Shared().markup,
                                          "SCRIVLO-nopageinfo,-nonumstyles,");
}

void BM_RTFWrite(benchmark::State& state) {
  WriteRepeatedly<qz::fmt::TQZRTFWriter>(state, Shared().document, Shared().block, "RTF");
}

void BM_NativeWrite(benchmark::State& state) {
  WriteRepeatedly<qz::fmt::TSCRIVLOWriter>(state, Shared().document, Shared().block, "SCRIVLO-nopageinfo,-nonumstyles,");
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RTFRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RTFWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
