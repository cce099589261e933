// Bitmaps: a pixel surface of 24-bit colour with a canvas to draw on it, a monochrome flag
// (a monochrome bitmap keeps white pixels white and turns every other pixel black, after
// every drawing call), a transparent flag with its key colour, PNG files, and the named
// bitmap resources of the program (registered at start-up by the folders that own them).
#ifndef PLATFORM_GFX_BITMAP_H
#define PLATFORM_GFX_BITMAP_H

#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/canvas.h"
#include "platform/core/colors.h"

typedef struct _cairo_surface cairo_surface_t;

namespace pw {

class TBitmap {
 public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Keeps the pixels that still fit; new pixels are black.
  void SetSize(int width, int height);
  void SetWidth(int w) { SetSize(w, height_); }
  void SetHeight(int h) { SetSize(width_, h); }
  // A copy of another bitmap's pixels and flags.
  void Assign(const TBitmap& other);

  TCanvas& Canvas();
  bool Monochrome() const { return monochrome_; }
  void SetMonochrome(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value) { transparent_ = value; }
  // The key colour of a transparent bitmap: clDefault means the bottom-left pixel.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor c) { transparentColor_ = c; }

  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  // PNG files; the loaders return false (and keep the bitmap) on an unreadable file.
  bool SaveToPNG(const std::string& path) const;
  bool LoadFromPNG(const std::string& path);
  // PNG data held in memory (a picture in a database field, say).
  bool LoadFromPNGBytes(const std::string& bytes);
  // Loads a registered resource; raises pw::Exception when the name is unknown.
  void LoadFromResourceName(const std::string& name);

  cairo_surface_t* Surface() const { return surface_; }
  DeviceContext& DC();

  // Called after every change of the pixels (drawing on the canvas, SetSize, loading).
  std::function<void()> OnChange;

 private:
  void Reallocate(int width, int height, bool keep);
  void Quantise();
  void PixelsChanged();
  // Takes the pixels of a decoded PNG surface (and releases it); false for a failed decode.
  bool TakePNG(cairo_surface_t* png);

  int width_ = 0, height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  std::unique_ptr<DeviceContext> dc_;
  std::unique_ptr<TCanvas> canvas_;
  bool monochrome_ = false;
  bool transparent_ = false;
  TColor transparentColor_ = clDefault;
};

// Bitmap resources by name (names compare case-insensitively, as resource names do).
using BitmapResourceLoader = std::function<void(TBitmap&)>;
void RegisterBitmapResource(const std::string& name, BitmapResourceLoader loader);
bool HasBitmapResource(const std::string& name);

// Fills a bitmap from rows of characters, one per pixel, with a palette from characters to
// colours: a compact way to keep small glyphs in the source.
void BitmapFromRows(TBitmap& bitmap, const char* const* rows, int height,
                    const std::function<TColor(char)>& palette);

}  // namespace pw

#endif  // PLATFORM_GFX_BITMAP_H
