// Pictures come with documents and the clipboard: any bytes, under every extension the picture
// object sniffs for, must be decoded or refused without reading past their end, and a decoded
// picture never exceeds the size caps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/memory_stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/picture.h"
#include "richtext/document/image_object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const char* ext : {"", "BMP", "PNG", "JPG", "GIF"}) {
    qz::doc::TQZOImage image(nullptr);
    image.FileExtension = ext;
    pw::TMemoryStream stream;
    if (size > 0) stream.WriteBuffer(data, static_cast<std::int32_t>(size));
    stream.SetPosition(0);
    if (image.LoadFromStream(stream)) {
      const pw::TPicture& picture = image.GetPicture();
      if (!pw::ImageSizeAllowed(picture.Width(), picture.Height())) __builtin_trap();
    }
  }
  pw::TBitmap dib;
  if (pw::DecodeDIB(bytes, dib) && !pw::ImageSizeAllowed(dib.Width(), dib.Height())) __builtin_trap();
  return 0;
}
