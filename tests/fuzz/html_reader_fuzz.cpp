// Pasted and loaded HTML reaches the HTML reader, and the CSS in its style sheets and "style"
// attributes reaches the CSS parser, as untrusted bytes. The first byte chooses the reader's
// options (BBCode, carriage returns, fragments, a paste's load options, UTF-8, a clipboard
// operation); the rest is the input. A finding is a crash, a hang or an exception escaping the
// reader; every rule of the style sheet read is also applied to an attribute list and a
// character record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_collection.h"
#include "richtext/formats/html_reader.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"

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
  std::string options = "HTML-";
  if (choice & 1) options += "usebbcodes,";
  if (choice & 2) options += "usecr,";
  if (choice & 4) options += "waitforfragment,";
  if (choice & 8) options += "utf8,";
  if (choice & 16) options += "nospanobjects,";
  if (choice & 128) options += "clipboardoperation,";
  reader.SetOptions(options);
  reader.SetPasteValue(static_cast<std::uint16_t>(choice & 32 ? 512 : choice & 64 ? 256 : 0));
  reader.Parse(in);
  const qz::fmt::TQZCSSParser& sheet = *reader.StyleSheet();
  for (int i = 0; i < sheet.Count(); ++i) {
    qz::TQZTextStyle style(&props);
    sheet.GetRule(i)->ApplyTo(props, style, 1);
    qz::TQZAttrRecord record;
    sheet.GetRule(i)->ApplyToCharAttr(props, record);
  }
  return 0;
}
