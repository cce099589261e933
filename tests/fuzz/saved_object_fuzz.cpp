// Saved objects and OLE records come with documents: any bytes must be read into an object or
// refused without reading past their end, and what is kept is never larger than the input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/memory_stream.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"

namespace {

pw::TMemoryStream StreamOf(const std::uint8_t* data, std::size_t size) {
  pw::TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<std::int32_t>(size));
  stream.SetPosition(0);
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qz::doc::TQZRTFDataCollection document;
  {
    pw::TMemoryStream stream = StreamOf(data, size);
    qz::doc::TQZObject object(&document);
    object.LoadWithHeader(stream, false);
    if (stream.Position() > static_cast<std::int64_t>(size)) __builtin_trap();
    if (object.Extra.size() + object.ObjName.size() + object.StreamName.size() > size) __builtin_trap();
  }
  {
    pw::TMemoryStream stream = StreamOf(data, size);
    std::int32_t tag = 0, height = 0, width = 0;
    pw::AnsiString name;
    std::unique_ptr<qz::doc::TQZObject> object(
        qz::doc::ReadObjectFromStream(&document, stream, tag, height, width, name));
    if (name.size() > size) __builtin_trap();
  }
  {
    pw::TMemoryStream stream = StreamOf(data, size);
    qz::doc::TQZObject object(&document);
    const bool any = object.ReadOLEData(stream);
    if (any != (object.OLEDataCount() > 0)) __builtin_trap();
    if (static_cast<std::size_t>(object.OLEDataCount()) * 25 > size) __builtin_trap();
  }
  return 0;
}
