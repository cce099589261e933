// Region arithmetic: normal form, set operations and the rounded-rectangle shape.
#include "platform/gfx/region.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

// Adds up the rectangles one by one, which equals the number of pixels covered only as long as
// they do not overlap. A region that stored overlapping pieces would therefore fail the sums
// below.
int Area(const TRegion& r) {
  int a = 0;
  for (const TRect& x : r.Rects()) a += x.Width() * x.Height();
  return a;
}

TEST(RegionTest, UnionIntersectSubtract) {
  const TRegion a(Rect(0, 0, 10, 10)), b(Rect(5, 5, 15, 15));
  // The squares share 5 by 5 pixels, so the union is 100 + 100 - 25 = 175 and the difference 100 -
  // 25 = 75.
  EXPECT_EQ(Area(a.Union(b)), 175);
  EXPECT_EQ(a.Intersect(b), TRegion(Rect(5, 5, 10, 10)));
  EXPECT_EQ(Area(a.Subtract(b)), 75);
  EXPECT_FALSE(a.Subtract(b).Contains(7, 7));
  EXPECT_TRUE(a.Subtract(b).Contains(2, 7));
  EXPECT_TRUE(a.Subtract(a).IsEmpty());
}

TEST(RegionTest, SamePixelsGiveTheSameRectangles) {
  // Two halves that touch at y = 5 must merge into one rectangle; otherwise equality would depend
  // on how a region was built.
  const TRegion split = TRegion(Rect(0, 0, 10, 5)).Union(TRegion(Rect(0, 5, 10, 10)));
  EXPECT_EQ(split, TRegion(Rect(0, 0, 10, 10)));
  EXPECT_EQ(split.Rects().size(), 1u);
}

TEST(RegionTest, EmptyRectanglesAddNothing) {
  EXPECT_TRUE(TRegion(Rect(5, 5, 5, 10)).IsEmpty());
  EXPECT_EQ(TRegion(Rect(0, 0, 3, 3)).Union(TRegion()), TRegion(Rect(0, 0, 3, 3)));
}

TEST(RegionTest, RoundRectCutsSymmetricCorners) {
  const TRegion r = TRegion::RoundRect(0, 0, 20, 10, 6, 6);
  EXPECT_EQ(r.Bounds(), Rect(0, 0, 20, 10));
  EXPECT_FALSE(r.Contains(0, 0));
  EXPECT_FALSE(r.Contains(19, 0));
  EXPECT_FALSE(r.Contains(0, 9));
  EXPECT_FALSE(r.Contains(19, 9));
  EXPECT_TRUE(r.Contains(10, 0));
  EXPECT_TRUE(r.Contains(0, 5));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      // The right and bottom edges are exclusive, so column x mirrors to 19 - x and row y to 9 -
      // y.
      EXPECT_EQ(r.Contains(x, y), r.Contains(19 - x, y)) << x << "," << y;
      EXPECT_EQ(r.Contains(x, y), r.Contains(x, 9 - y)) << x << "," << y;
    }
  // Without rounding it is the plain rectangle.
  EXPECT_EQ(TRegion::RoundRect(0, 0, 20, 10, 0, 0), TRegion(Rect(0, 0, 20, 10)));
}

TEST(RegionTest, RoundRectRegionFitsInsideTheDrawnOutline) {
  const TRegion drawn = TRegion::RoundRect(0, 0, 20, 10, 4, 4);
  const TRegion region = TRegion::CreateRoundRectRgn(0, 0, 20, 10, 4, 4);
  // For the same arguments this region ends one pixel earlier on the right and at the bottom than
  // RoundRect.
  EXPECT_EQ(region.Bounds(), Rect(0, 0, 19, 9));
  // An empty difference means that no pixel of the region lies outside the drawn shape.
  EXPECT_TRUE(region.Subtract(drawn).IsEmpty());
}

}  // namespace
}  // namespace pw
