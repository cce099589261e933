// Reading a generated 50-page HTML document with a style sheet, styled paragraphs, lists and
// tables, beside the native markup reader over the same content in the same run: the HTML is
// read once, written in the native markup, and both texts are read again and again. Writing
// the same document as HTML is measured beside writing it as native markup.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/reader_bench.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formats/html_reader.h"
#include "richtext/formats/html_writer.h"
#include "richtext/formats/native_markup_reader.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/model/property_store.h"

namespace {

constexpr int kPages = 50;

std::string Page(int n) {
  const std::string number = std::to_string(n);
  std::string page = "<h1 class=\"title\">Chapter " + number + ": Orders &amp; deliveries</h1>\n";
  for (int p = 0; p < 8; ++p) {
    page += "<p style=\"margin: 0 0 6pt 0; text-align: justify\">The <b>order grid</b> lists every "
            "open order of the customer, with its <i>delivery date</i>, the amount and the state. "
            "Press <span style=\"color: #800000; font-weight: bold\">F1</span> on any column to open "
            "this page; a double click opens the order itself, and the filter row above the grid "
            "narrows the list to what you type &ndash; caf&eacute; &#8364; 12&nbsp;%.</p>\n";
  }
  page += "<ul>\n<li>Open orders are shown in black.</li>\n<li>Late orders are shown in "
          "<font color=\"red\">red</font>.</li>\n<li>Delivered orders are grey.</li>\n</ul>\n";
  page += "<table border=\"1\" style=\"border-collapse: collapse; width: 100%\">\n";
  for (int r = 0; r < 6; ++r) {
    page += "<tr>";
    for (int c = 0; c < 4; ++c)
      page += "<td style=\"padding: 2pt; border: 1px solid #808080\">Row " + std::to_string(r) +
              ", column " + std::to_string(c) + "</td>";
    page += "</tr>\n";
  }
  page += "</table>\n<p style=\"page-break-after: always\">End of chapter " + number + ".</p>\n";
  return page;
}

struct Fixture {
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  std::string html, markup;

  Fixture() {
    document.SetRTFProps(&props);
    html = "<!DOCTYPE html>\n<html><head><meta http-equiv=\"content-type\" content=\"text/html; "
           "charset=utf-8\"/><title>Orders</title>\n<style type=\"text/css\">\n"
           "h1.title { font-family: \"Liberation Sans\", Arial; font-size: 18pt; margin: 12pt 0 6pt 0 }\n"
           "p { margin-bottom: 6pt; line-height: 115% }\ntd p { margin: 0 }\n"
           "li { list-style: disc; margin-left: 0.25in }\n</style></head>\n<body>\n";
    for (int n = 1; n <= kPages; ++n) html += Page(n);
    html += "</body></html>\n";
    qz::doc::TQZRTFDataBlock* block = ReadHtml();
    pw::TMemoryStream out;
    qz::fmt::TSCRIVLOWriter writer(&document);
    writer.SetOptions("SCRIVLO-nopageinfo,-nonumstyles,");
    writer.WriteToStream(out, block, nullptr);
    markup = std::string(out.View());
    document.DeleteBlock(block);
  }

  qz::doc::TQZRTFDataBlock* ReadHtml() {
    pw::TMemoryStream in;
    in.Write(html.data(), static_cast<std::int32_t>(html.size()));
    in.Seek(0, pw::TSeekOrigin::soBeginning);
    qz::fmt::TQZHTMLReader reader(&document);
    reader.SetOptions("HTML");
    return reader.Parse(in);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_HtmlRead(benchmark::State& state) {
  ReadRepeatedly<qz::fmt::TQZHTMLReader>(state, Shared().document, Shared().html, "HTML");
}

void BM_NativeReadSameContent(benchmark::State& state) {
  ReadRepeatedly<qz::fmt::TSCRIVLOReader>(state, Shared().document, Shared().markup, "SCRIVLO");
}

// Writing the document read from the HTML again and again, as HTML and, beside it, as native
// markup: the bytes each writer makes per second.
qz::doc::TQZRTFDataBlock* HtmlBlock() {
  static qz::doc::TQZRTFDataBlock* const block = Shared().ReadHtml();
  return block;
}

void BM_HtmlWrite(benchmark::State& state) {
  WriteRepeatedly<qz::fmt::TQZHTMLWriter>(state, Shared().document, HtmlBlock(), "HTML");
}

void BM_NativeWriteSameContent(benchmark::State& state) {
  WriteRepeatedly<qz::fmt::TSCRIVLOWriter>(state, Shared().document, HtmlBlock(), "SCRIVLO-nopageinfo,-nonumstyles,");
}

BENCHMARK(BM_HtmlRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeReadSameContent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeWriteSameContent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
