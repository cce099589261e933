// Bilinear rotation of 32-bit images. Each destination pixel centre is mapped back into the
// source in half-pixel units, so that quarter turns move pixels exactly.
#include "richtext/document/rotate_bitmap.h"

#include <algorithm>
#include <cmath>

namespace qz::doc {

namespace {

constexpr int kFraction = 20;
// The value 1.0 in fixed point; kOne - 1 is therefore the mask of the fraction bits.
constexpr std::int64_t kOne = std::int64_t{1} << kFraction;

// Cosine and sine, exact for quarter turns.
void TurnOf(double angle, double& cosine, double& sine) {
  // fmod keeps the sign, so negative angles are lifted by one turn: -90 becomes 270 and takes the
  // exact branch below.
  double degrees = std::fmod(angle, 360.0);
  if (degrees < 0) degrees += 360.0;
  if (degrees == 0) { cosine = 1; sine = 0; return; }
  if (degrees == 90) { cosine = 0; sine = 1; return; }
  if (degrees == 180) { cosine = -1; sine = 0; return; }
  if (degrees == 270) { cosine = 0; sine = -1; return; }
  const double radians = degrees * std::acos(-1.0) / 180.0;
  cosine = std::cos(radians);
  sine = std::sin(radians);
}

// Rounds a computed side to whole pixels. Zero, negative, NaN and infinite sides give 0, which the
// caller treats as an empty image.
int ClampSide(double side) {
  if (!(side > 0) || !std::isfinite(side)) return 0;
  return static_cast<int>(std::min<double>(std::lround(side), kQZMaxRotatedSide));
}

}  // namespace

TQZPixelImage::TQZPixelImage(int width, int height, std::uint32_t fill) { SetSize(width, height, fill); }

void TQZPixelImage::SetSize(int width, int height, std::uint32_t fill) {
  Width = std::max(width, 0);
  Height = std::max(height, 0);
  // Refills the whole image, so the old pixels are lost even when the size stays the same.
  Pixels.assign(static_cast<std::size_t>(Width) * Height, fill);
}

std::uint32_t QZBlendColors(std::uint32_t a, std::uint32_t b, int t) {
  if (t <= 0) return a;
  if (t >= 255) return b;
  // Without this shortcut, rounding the two shares separately could darken a plain area: 200 with
  // 200 at t = 128 would give 99 + 100 = 199.
  if ((a & 0xFFFFFF) == (b & 0xFFFFFF)) return a & 0xFFFFFF;
  std::uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    // The weights add up to 255 while the shift divides by 256; adding 128 rounds each share to
    // the nearest value.
    const std::uint32_t c = ((ca * (255 - t) + 128) >> 8) + ((cb * t + 128) >> 8);
    result |= std::min<std::uint32_t>(c, 255) << shift;
  }
  return result;
}

// Walks over the destination and fetches a source colour for each pixel, so the result has no
// holes. The two images must be different objects, because the destination is resized and cleared
// before the source is read.
void QZRotateBitmap(const TQZPixelImage& source, TQZPixelImage& destination, std::uint32_t background,
                    int mode, double scale, double angle) {
  if (background == kQZUseTransparentColor) background = source.TransparentColor;
  double cosine = 1, sine = 0;
  if (std::isfinite(angle)) TurnOf(angle, cosine, sine);
  const int sw = source.Width, sh = source.Height;
  if (mode == 2) {
    const int side = ClampSide(scale * std::hypot(sw, sh));
    destination.SetSize(side, side);
  } else if (mode != 0) {
    // The bounding box of the turned source: 4 x 2 at 90 degrees and scale 1 gives 2 x 4.
    destination.SetSize(ClampSide(scale * (sw * std::fabs(cosine) + sh * std::fabs(sine))),
                        ClampSide(scale * (sw * std::fabs(sine) + sh * std::fabs(cosine))));
  } else {
    destination.SetSize(destination.Width, destination.Height);
  }
  const int dw = destination.Width, dh = destination.Height;
  // A scale so small that its inverse leaves the fixed-point range maps nothing.
  const bool usable = std::isfinite(scale) && std::isfinite(angle) && std::fabs(scale) >= 1e-4;
  if (dw <= 0 || dh <= 0 || !usable || sw <= 0 || sh <= 0) {
    std::fill(destination.Pixels.begin(), destination.Pixels.end(), background);
    return;
  }
  // The inverse turn divided by the scale: one step in the destination moves this far in the
  // source.
  const auto ic = static_cast<std::int64_t>(std::llround(cosine / scale * kOne));
  const auto is = static_cast<std::int64_t>(std::llround(sine / scale * kOne));
  const auto pixel = [&](int x, int y) {
    return source.At(std::min(x, sw - 1), std::min(y, sh - 1));
  };
  for (int dy = 0; dy < dh; ++dy) {
    // Twice the distance from the image centre to the pixel centre, which stays whole for odd and
    // even sizes: a height of 4 gives -3, -1, 1, 3.
    const std::int64_t y2 = 2 * std::int64_t{dy} + 1 - dh;
    for (int dx = 0; dx < dw; ++dx) {
      const std::int64_t x2 = 2 * std::int64_t{dx} + 1 - dw;
      // Half-pixel offsets from the centre, back into source pixel coordinates.
      const std::int64_t fx = (x2 * ic + y2 * is + (std::int64_t{sw - 1} << kFraction)) >> 1;
      // Example: 4 x 2 turned by 90 degrees, destination pixel (0, 0). x2 = -1 and y2 = -3 give fx
      // = (-3 + 3) / 2 = 0 and fy = (1 + 1) / 2 = 1, the source's lower left pixel.
      const std::int64_t fy = (-x2 * is + y2 * ic + (std::int64_t{sh - 1} << kFraction)) >> 1;
      const std::int64_t x0 = fx >> kFraction, y0 = fy >> kFraction;
      std::uint32_t& out = destination.At(dx, dy);
      if (x0 < 0 || y0 < 0 || x0 >= sw || y0 >= sh) {
        out = background;
        continue;
      }
      // The top 8 bits of the fraction become the blend weight, so halfway between two pixels
      // gives 128. In the last column or row the neighbour is the edge pixel itself, through the
      // clamping in pixel().
      const int wx = static_cast<int>((fx & (kOne - 1)) >> (kFraction - 8));
      const int wy = static_cast<int>((fy & (kOne - 1)) >> (kFraction - 8));
      const int x = static_cast<int>(x0), y = static_cast<int>(y0);
      const std::uint32_t top = QZBlendColors(pixel(x, y), pixel(x + 1, y), wx);
      const std::uint32_t bottom = QZBlendColors(pixel(x, y + 1), pixel(x + 1, y + 1), wx);
      out = QZBlendColors(top, bottom, wy);
    }
  }
}

}  // namespace qz::doc
