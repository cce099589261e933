// Metafiles come with documents and the clipboard: any bytes, as an enhanced or placeable
// Windows metafile or as bare Windows metafile records, must be read or refused without
// reading past their end; a metafile that loads stays within the image caps, plays onto a
// small surface in bounded work and gives its stream forms back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/metafile_format.h"

namespace {

void Exercise(const pw::TMetafile& metafile) {
  if (!pw::ImageSizeAllowed(metafile.Width(), metafile.Height())) __builtin_trap();
  pw::TBitmap bitmap(24, 24);
  metafile.Play(bitmap.DC(), pw::Rect(0, 0, 24, 24));
  metafile.Play(bitmap.DC(), pw::Rect(30, 20, -10, 2));
  std::string out;
  pw::SaveMetafile(metafile, out);
  pw::WinMetafileBits(metafile, out);
  pw::IsRasterOnlyMetafile(metafile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  pw::TMetafile metafile;
  if (pw::LoadMetafile(bytes, metafile)) Exercise(metafile);
  pw::TMetafile records;
  if (pw::LoadWinMetafileBits(bytes, 1270, 635, records)) Exercise(records);
  return 0;
}
