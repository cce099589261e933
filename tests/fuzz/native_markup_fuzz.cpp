// Stored pages, clipboard contents and copies between editors reach the native markup reader as
// untrusted bytes. A finding is a crash, a hang, an exception escaping the reader, or a read
// whose output does not settle: whatever the reader builds, the writer must write it so that
// reading and writing it again gives the same bytes, or (after the reader closed pairs left
// open) does so from the second round on.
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

// Each read goes into a document of its own, so that page formats, sections, variables and
// numbering styles read from the input are written back from exactly what this input made.
struct Document {
  Document() { document.SetRTFProps(&props); }
  qz::TQZRTFProps props;
  qz::doc::TQZRTFDataCollection document;
};

qz::doc::TQZRTFDataBlock* Read(Document& doc, std::string_view bytes) {
  pw::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.Seek(0, pw::TSeekOrigin::soBeginning);
  qz::fmt::TSCRIVLOReader reader(&doc.document);
  reader.SetOptions("SCRIVLO");
  return reader.Parse(in);
}

std::string Write(Document& doc, qz::doc::TQZRTFDataBlock* block) {
  qz::fmt::TSCRIVLOWriter writer(&doc.document);
  // Numbering styles are read but not written: the file numbers them for itself, and a file
  // holding styles no paragraph uses numbers the used ones differently from the file written
  // without them, so their numbers need not come back the same.
  writer.SetOptions("SCRIVLO-onlybody,-nonumstyles,");
  pw::TMemoryStream out;
  if (!writer.WriteToStream(out, block, nullptr)) __builtin_trap();
  return std::string(out.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Document first;
  const std::string once = Write(first, Read(first, bytes));
  Document second;
  const std::string twice = Write(second, Read(second, once));
  if (once == twice) return 0;
  // A begin left open is ended at the end of its block, and reading that end adds the closing
  // object: the repair may change the file once, never again.
  Document third;
  if (Write(third, Read(third, twice)) != twice) __builtin_trap();
  return 0;
}
