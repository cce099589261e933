// Clip and paint regions: a set of pixels kept as horizontal bands of disjoint rectangles,
// sorted by Top then Left. Every operation returns a region in that normal form, so two
// regions holding the same pixels hold the same rectangles.
#ifndef PLATFORM_GFX_REGION_H
#define PLATFORM_GFX_REGION_H

#include <vector>

#include "platform/gfx/geometry.h"

namespace pw {

class TRegion {
 public:
  TRegion() = default;
  explicit TRegion(const TRect& r);

  // The pixels of a rectangle with corners rounded by an ellipse of width w and height h
  // (the shape a rounded rectangle of the same arguments fills).
  static TRegion RoundRect(int left, int top, int right, int bottom, int w, int h);
  // The region the original's CreateRoundRectRgn makes from the same arguments: its right
  // and bottom edges lie one pixel further in than those of a rectangle region, so that it
  // fits inside the outline of a rounded rectangle drawn with the same coordinates.
  static TRegion CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h);

  bool IsEmpty() const { return rects_.empty(); }
  bool Contains(int x, int y) const;
  TRect Bounds() const;
  const std::vector<TRect>& Rects() const { return rects_; }

  TRegion Intersect(const TRegion& other) const;
  TRegion Union(const TRegion& other) const;
  TRegion Subtract(const TRegion& other) const;
  TRegion Offset(int dx, int dy) const;

  bool operator==(const TRegion&) const = default;

 private:
  enum class Op { And, Or, Diff };
  static TRegion Combine(const TRegion& a, const TRegion& b, Op op);
  static TRegion FromRows(const std::vector<TRect>& rows);

  std::vector<TRect> rects_;
};

}  // namespace pw

#endif  // PLATFORM_GFX_REGION_H
