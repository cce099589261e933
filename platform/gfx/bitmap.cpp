// Bitmaps over Cairo image surfaces in RGB24 form (one 32-bit word per pixel, the high byte
// unused), and the table of named bitmap resources.
#include "platform/gfx/bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/exception.h"

namespace pw {
namespace {

// Pixels live in a Cairo surface that Reallocate alone replaces, together with the device context
// over it and the handle of any canvas already made. Changes made through the bitmap or its canvas
// end in PixelsChanged, which first reduces a monochrome bitmap to black and white and then
// notifies the listener. Both PNG loaders meet in TakePNG, and named resources are loader
// functions kept under upper-case names in a table guarded by a mutex.
std::string UpperName(std::string s) {
  // The lambda takes unsigned char because toupper is undefined for negative values, which a plain
  // char above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// A local static is built on first use, so registration works even from static initialisers that
// run before this file's. Callers hold ResourceMutex while they use the table.
std::map<std::string, BitmapResourceLoader>& Resources() {
  static std::map<std::string, BitmapResourceLoader> table;
  return table;
}

std::mutex& ResourceMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// Even an empty bitmap gets a surface and a context, so DC and Surface need no null case.
TBitmap::TBitmap() { Reallocate(0, 0, false); }

TBitmap::TBitmap(int width, int height) { Reallocate(width, height, false); }

TBitmap::~TBitmap() {
  // Teardown runs from user to used: the canvas points at the context, and the context draws on
  // the surface.
  canvas_.reset();
  dc_.reset();
  cairo_surface_destroy(surface_);
}

void TBitmap::Reallocate(int width, int height, bool keep) {
  width = std::max(0, width);
  height = std::max(0, height);
  // Cairo refuses zero-sized surfaces on some versions; one pixel stands in, unseen.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, width), std::max(1, height));
  // The old surface must still exist here, as it is the source of the copy; it is released only
  // afterwards.
  if (keep && surface_) {
    cairo_t* cr = cairo_create(s);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = s;
  width_ = width;
  height_ = height;
  dc_ = std::make_unique<DeviceContext>(surface_);
  // The area uses the real size, not the surface's: a 0 by 0 bitmap has an empty area over its
  // one-pixel surface.
  dc_->SetWindowArea({0, 0}, TRegion(Rect(0, 0, width_, height_)));
  // The canvas object survives a resize with its font, pen and brush, so references from Canvas
  // stay valid; only its handle moves to the new context.
  if (canvas_) canvas_->SetHandle(dc_.get());
}

void TBitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  Reallocate(width, height, true);
  PixelsChanged();
}

void TBitmap::Assign(const TBitmap& other) {
  Reallocate(other.width_, other.height_, false);
  if (!other.Empty()) {
    cairo_surface_flush(other.surface_);
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_surface(cr, other.surface_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // The flags are copied before PixelsChanged, so the copied pixels are reduced according to the
  // source's monochrome flag, not the old one.
  monochrome_ = other.monochrome_;
  transparent_ = other.transparent_;
  transparentColor_ = other.transparentColor_;
  PixelsChanged();
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) {
    canvas_ = std::make_unique<TCanvas>();
    canvas_->SetHandle(dc_.get());
    // Ties canvas drawing to the bitmap: each drawing call ends by reducing and announcing the
    // pixels. Capturing this works because the bitmap cannot be copied and owns the canvas.
    canvas_->OnChange = [this] { PixelsChanged(); };
  }
  return *canvas_;
}

DeviceContext& TBitmap::DC() { return *dc_; }

// Switching on reduces the existing pixels at once. Switching off does not bring the lost colours
// back.
void TBitmap::SetMonochrome(bool value) {
  if (monochrome_ == value) return;
  monochrome_ = value;
  PixelsChanged();
}

void TBitmap::Quantise() {
  if (!monochrome_ || Empty()) return;
  // Cairo requires a flush before its pixel memory is touched directly, and mark_dirty after it is
  // written, or cached drawing state may disagree with the memory.
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < height_; ++y) {
    // The stride counts bytes and may exceed the row's pixels, so the row is located in bytes
    // before the cast to words.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    // The mask ignores the unused high byte. Only exact white survives: 0xFFFFFE becomes 0.
    for (int x = 0; x < width_; ++x) row[x] = (row[x] & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFF : 0;
  }
  cairo_surface_mark_dirty(surface_);
}

void TBitmap::PixelsChanged() {
  Quantise();
  if (OnChange) OnChange();
}

TColor TBitmap::TransparentColor() const {
  if (transparentColor_ != clDefault) return transparentColor_;
  // A bitmap 16 pixels high reads (0, 15). An empty one has no such pixel, and Pixel would answer
  // clNone, so white is used.
  return Empty() ? clWhite : Pixel(0, height_ - 1);
}

// Pixel access goes to the surface itself, whatever state the bitmap's context is in.
TColor TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(
      data + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_))[x];
  // Cairo's word has red in the high colour byte, while TColor has it in the low one: 0xFF8000
  // splits into red 255, green 128, blue 0.
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

void TBitmap::SetPixel(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const TColor rgb = ColorToRGB(c);
  reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_))[x] =
      (static_cast<std::uint32_t>(GetRValue(rgb)) << 16) | (static_cast<std::uint32_t>(GetGValue(rgb)) << 8) |
      static_cast<std::uint32_t>(GetBValue(rgb));
  cairo_surface_mark_dirty(surface_);
  // Each call notifies, and on a monochrome bitmap rescans every pixel, so the cost of filling one
  // this way grows quickly with its size.
  PixelsChanged();
}

bool TBitmap::SaveToPNG(const std::string& path) const {
  cairo_surface_flush(surface_);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, width_), std::max(1, height_));
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

bool TBitmap::LoadFromPNG(const std::string& path) { return TakePNG(cairo_image_surface_create_from_png(path.c_str())); }

namespace {

struct ByteReader {
  const std::string* bytes;
  std::size_t pos = 0;
};

cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<ByteReader*>(closure);
  // Since pos never passes the size, the subtraction cannot wrap. With 10 bytes and pos 8, a
  // request for 4 fails and pos stays put.
  if (r->bytes->size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool TBitmap::LoadFromPNGBytes(const std::string& bytes) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 8 || bytes.compare(0, 8, kSignature, 8) != 0) return false;
  // The reader can live on the stack because Cairo finishes reading the stream before the call
  // returns.
  ByteReader reader{&bytes};
  return TakePNG(cairo_image_surface_create_from_png_stream(ReadBytes, &reader));
}

bool TBitmap::TakePNG(cairo_surface_t* png) {
  // Cairo reports failure through an error surface rather than null, and that too must be
  // destroyed. Leaving before Reallocate keeps the old picture.
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return false;
  }
  Reallocate(cairo_image_surface_get_width(png), cairo_image_surface_get_height(png), false);
  // Transparent parts of a PNG show as white, the usual background of a glyph.
  cairo_t* cr = cairo_create(surface_);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(png);
  PixelsChanged();
  return true;
}

void TBitmap::LoadFromResourceName(const std::string& name) {
  BitmapResourceLoader loader;
  {
    std::lock_guard<std::mutex> lock(ResourceMutex());
    auto it = Resources().find(UpperName(name));
    if (it == Resources().end()) throw Exception("Resource " + name + " not found");
    // The loader is copied out so it runs without the lock; the mutex is not recursive, so a
    // loader that consulted the table would otherwise deadlock.
    loader = it->second;
  }
  loader(*this);
  PixelsChanged();
}

void RegisterBitmapResource(const std::string& name, BitmapResourceLoader loader) {
  std::lock_guard<std::mutex> lock(ResourceMutex());
  // Registering a name again, in whatever case, replaces the earlier loader.
  Resources()[UpperName(name)] = std::move(loader);
}

bool HasBitmapResource(const std::string& name) {
  std::lock_guard<std::mutex> lock(ResourceMutex());
  return Resources().count(UpperName(name)) != 0;
}

void BitmapFromRows(TBitmap& bitmap, const char* const* rows, int height,
                    const std::function<TColor(char)>& palette) {
  // The first row sets the width, so every other row needs at least as many characters. With a
  // height of 0 no row is read and the bitmap becomes empty.
  const int width = height > 0 ? static_cast<int>(std::char_traits<char>::length(rows[0])) : 0;
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, palette(rows[y][x]));
}

}  // namespace pw
