// What a paste or a load makes of untrusted HTML is written out again as HTML: on export and
// when copied. The first byte chooses the writer's options (font or span runs, CSS widths,
// page information, the default font, a paste's reader options); the rest is read through the
// HTML reader and the block written. A finding is a crash, a hang, an exception escaping the
// writer, or a link in the output whose target would run script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formats/html_reader.h"
#include "richtext/formats/html_writer.h"
#include "richtext/model/property_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
  document.SetRTFProps(&props);
  pw::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.Seek(0, pw::TSeekOrigin::soBeginning);
  qz::fmt::TQZHTMLReader reader(&document);
  reader.SetOptions(choice & 1 ? "HTML-utf8," : "HTML");
  reader.SetPasteValue(static_cast<std::uint16_t>(choice & 2 ? 512 : 0));
  qz::doc::TQZRTFDataBlock* block = reader.Parse(in);
  if (block == nullptr) return 0;

  std::string options = "HTML";
  if (choice & 4) options += "-writefont,";
  if (choice & 8) options += "-nostdwidthheight,";
  if (choice & 16) options += "-pageinfo,-usedefaultfont,";
  if (choice & 32) options += "-dontwritestyleparam,";
  qz::fmt::TQZHTMLWriter writer(&document);
  writer.SetOptions(options);
  writer.SaveValue = static_cast<std::uint16_t>(choice & 64 ? 0x1 | 0x40 : 0);
  pw::TMemoryStream out;
  writer.WriteToStream(out, block, nullptr);
  const std::string_view html = out.View();
  for (std::size_t at = html.find("href=\""); at != std::string_view::npos; at = html.find("href=\"", at + 1)) {
    const std::size_t end = html.find('"', at + 6);
    if (qz::fmt::IsScriptTarget(html.substr(at + 6, end - (at + 6)))) std::abort();
  }
  return 0;
}
