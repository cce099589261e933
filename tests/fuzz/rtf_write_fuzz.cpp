// Whatever a load or a paste makes of untrusted RTF is written out as RTF again: on save and
// when copied. The first byte chooses the writer's options (fragment, standard header and
// footer words, no styles, borders in full, ASCII mode, stretched rows, no table tags,
// numbering as old-style groups, no spans, no character styles) and how objects are stored; the
// rest is read through the RTF reader, headers and footers included, and the document written.
// A finding is a crash, a hang, an exception escaping the writer, a write reported as failed,
// output whose groups do not balance (a name or text that closed or opened a group), or output
// the reader cannot read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/environment.h"
#include "richtext/formats/format_registry.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/formats/rtf_writer.h"
#include "richtext/model/property_store.h"

namespace {

struct Document {
  Document() : environment(nullptr) {
    qz::fmt::QZAddTextFormats(environment);
    props.SetEnviroment(&environment);
    document.SetRTFProps(&props);
  }
  ~Document() { props.SetEnviroment(nullptr); }
  qz::doc::TScrivloBasicEnviroment environment;
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
};

qz::doc::TQZRTFDataBlock* Read(qz::doc::TQZRTFDataCollection& document, std::string_view bytes) {
  pw::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.Seek(0, pw::TSeekOrigin::soBeginning);
  qz::fmt::TQZRTFReader reader(&document);
  reader.SetOptions("RTF");
  return reader.Parse(in);
}

// Every "{" has its "}" and none comes before its "{"; escaped braces and backslashes do not
// count. The writer writes no raw binary data without option bit 5, which is never set here.
bool Balanced(std::string_view rtf) {
  long depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\')
      ++i;
    else if (rtf[i] == '{')
      ++depth;
    else if (rtf[i] == '}' && --depth < 0)
      return false;
  }
  return depth == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  Document doc;
  qz::doc::TQZRTFDataBlock* block = Read(doc.document, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (block == nullptr) return 0;
  std::string options = "RTF";
  if (choice & 1) options += "-onlystandardheadfoot,";
  if (choice & 2) options += "-asciimode,-writehighlight,";
  if (choice & 4) options += "-cellmaxwidth,";
  if (choice & 8) options += "-ignoretablesetags,-nostyles,";
  if (choice & 128) options += "-nospanstyles,-nocharstyles,";
  std::uint32_t optionSet = 0;
  if (choice & 16) optionSet |= qz::fmt::kRTFFragment;
  if (choice & 32) optionSet |= qz::fmt::kRTFAllBorderWords | qz::fmt::kRTFNoStyles;
  if (choice & 64) optionSet |= qz::fmt::kRTFNoColorTable | qz::fmt::kRTFNoFontTable;
  if (choice & 128) optionSet |= qz::fmt::kRTFOldNumbering;
  // Objects go as the engine's own groups, as standard pictures, both or not at all.
  doc.document.WriteObjectMode = static_cast<qz::doc::TQZObjectWriteRTFModeGlobal>((choice >> 2) % 6);
  qz::fmt::TQZRTFWriter writer(&doc.document);
  writer.SetOptions(options);
  writer.OptionSet = optionSet;
  pw::TMemoryStream out;
  if (!writer.WriteToStream(out, block, nullptr)) __builtin_trap();
  const std::string_view rtf = out.View();
  if (!Balanced(rtf)) __builtin_trap();
  if ((optionSet & qz::fmt::kRTFFragment) == 0 && Read(doc.document, rtf) == nullptr) __builtin_trap();
  return 0;
}
