// Rotating and scaling 32-bit pixel images with bilinear smoothing, as embedded objects are
// painted when they carry a rotation or must be smoothed. Pixels are 0x00BBGGRR words; the
// mapping runs in fixed point with 20 fraction bits about the centres of both images.
#ifndef RICHTEXT_DOCUMENT_ROTATE_BITMAP_H
#define RICHTEXT_DOCUMENT_ROTATE_BITMAP_H

#include <cstdint>
#include <vector>

namespace qz::doc {

// A 32-bit image, rows from the top.
struct TQZPixelImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;  // Width x Height
  std::uint32_t TransparentColor = 0xFFFFFF;

  TQZPixelImage() = default;
  TQZPixelImage(int width, int height, std::uint32_t fill = 0);
  void SetSize(int width, int height, std::uint32_t fill = 0);
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
  std::uint32_t& At(int x, int y) { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// The background that stands for the source's transparent colour.
constexpr std::uint32_t kQZUseTransparentColor = 0x1FFFFFFF;
// The largest side RotateBitmap makes (a larger one is clamped).
constexpr int kQZMaxRotatedSide = 4096;

// Blends a towards b by t (0: a, 255: b); equal colours keep a's colour; the fourth byte is 0.
std::uint32_t QZBlendColors(std::uint32_t a, std::uint32_t b, int t);

// Rotates the source clockwise by the angle (degrees) and scales it into the destination.
// Mode 0 keeps the destination's size, mode 2 makes it a square with the scaled diagonal as
// side, any other mode the bounding box of the rotated, scaled source. Points outside the
// source take the background.
void QZRotateBitmap(const TQZPixelImage& source, TQZPixelImage& destination, std::uint32_t background,
                    int mode, double scale, double angle);

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_ROTATE_BITMAP_H
