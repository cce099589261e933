// PNG bytes to bitmap through Cairo's stream reader; transparent parts show as white, as
// they do for PNG files.
#include "platform/packs/picture.h"

#include <cairo.h>

#include <cstring>

#include "platform/data/field.h"
#include "platform/gfx/bitmap.h"

namespace pw {
namespace {

struct ByteReader {
  const std::string* bytes;
  std::size_t pos = 0;
};

cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<ByteReader*>(closure);
  if (r->bytes->size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool LoadPictureFromBytes(const std::string& bytes, TBitmap& bitmap) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 8 || bytes.compare(0, 8, kSignature, 8) != 0) return false;
  ByteReader reader{&bytes};
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(ReadBytes, &reader);
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return false;
  }
  bitmap.SetSize(cairo_image_surface_get_width(png), cairo_image_surface_get_height(png));
  cairo_surface_flush(bitmap.Surface());
  cairo_t* cr = cairo_create(bitmap.Surface());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(png);
  cairo_surface_mark_dirty(bitmap.Surface());
  return true;
}

bool LoadPictureFromField(TField* field, TBitmap& bitmap) {
  if (!field || field->IsNull()) return false;
  return LoadPictureFromBytes(field->AsString(), bitmap);
}

}  // namespace pw
