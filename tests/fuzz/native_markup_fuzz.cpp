// Stored pages, clipboard contents and copies between editors reach the native markup reader as
// untrusted bytes. A finding is a crash, a hang, an exception escaping the reader, or a read
// whose output does not read back to the same markup: whatever the reader builds, the writer
// must write it so that a second read and write give the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formats/native_markup_reader.h"
#include "richtext/formats/native_markup_writer.h"
#include "richtext/model/property_store.h"

namespace {

qz::doc::TQZRTFDataCollection& Document() {
  static qz::TQZRTFProps props;
  static qz::doc::TQZRTFDataCollection document;
  static const bool ready = [] {
    document.SetRTFProps(&props);
    return true;
  }();
  (void)ready;
  return document;
}

qz::doc::TQZRTFDataBlock* Read(std::string_view bytes) {
  pw::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.Seek(0, pw::TSeekOrigin::soBeginning);
  qz::fmt::TSCRIVLOReader reader(&Document());
  reader.SetOptions("SCRIVLO");
  return reader.Parse(in);
}

std::string Write(qz::doc::TQZRTFDataBlock* block) {
  qz::fmt::TSCRIVLOWriter writer(&Document());
  writer.SetOptions("SCRIVLO-onlybody,-nopageinfo,-nodefaultfont,-nostyles,-nonumstyles,-novariables,");
  pw::TMemoryStream out;
  if (!writer.WriteToStream(out, block, nullptr)) __builtin_trap();
  return std::string(out.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qz::doc::TQZRTFDataBlock* first = Read(bytes);
  const std::string once = Write(first);
  Document().DeleteBlock(first);
  qz::doc::TQZRTFDataBlock* second = Read(once);
  const std::string twice = Write(second);
  Document().DeleteBlock(second);
  if (once != twice) __builtin_trap();
  // Blocks other than the body that the input named stay with the document; start afresh.
  Document().ClearAll(false, false, false);
  return 0;
}
