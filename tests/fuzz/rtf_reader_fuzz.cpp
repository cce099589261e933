// Pasted RTF and RTF files reach the RTF reader as untrusted bytes. A finding is a crash, a
// hang, an exception escaping the reader (it reads malformed input as far as it makes sense
// and never stops with an error of its own), or a result the native writer cannot write.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/environment.h"
#include "richtext/formats/format_registry.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/model/property_store.h"

namespace {

// With the picture classes registered, so that picture data reaches the image decoders.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Document doc;
  pw::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.Seek(0, pw::TSeekOrigin::soBeginning);
  qz::fmt::TQZRTFReader reader(&doc.document);
  // The first byte chooses between a file's read and a paste's.
  reader.SetOptions(size > 0 && (data[0] & 1) != 0 ? "RTF-clipboardoperation," : "RTF");
  qz::doc::TQZRTFDataBlock* block = reader.Parse(in);
  qz::fmt::TSCRIVLOWriter writer(&doc.document);
  writer.SetOptions("SCRIVLO-onlybody,");
  pw::TMemoryStream out;
  if (!writer.WriteToStream(out, block, nullptr)) __builtin_trap();
  return 0;
}
