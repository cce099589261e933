// Image lists.
#include "platform/ui/image_list.h"

#include <algorithm>

namespace pw {

// Stores bitmaps of one common size, copying images in and out so that a caller's bitmap is not
// tied to the list. A change of size drops the stored images, which no longer fit, and sizes below
// 1 become 1.
void TCustomImageList::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  images_.clear();
}

int TCustomImageList::Add(TBitmap& image) {
  auto copy = std::make_unique<TBitmap>(width_, height_);
  // White fills the part that an image smaller than the list's size leaves uncovered.
  copy->Canvas().Brush().SetColor(clWhite);
  copy->Canvas().FillRect(Rect(0, 0, width_, height_));
  copy->DC().BitBlt(0, 0, std::min(width_, image.Width()), std::min(height_, image.Height()), image.DC(), 0, 0, SRCCOPY);
  images_.push_back(std::move(copy));
  return Count() - 1;
}

bool TCustomImageList::GetBitmap(int index, TBitmap& bitmap) const {
  if (index < 0 || index >= Count()) return false;
  bitmap.SetSize(width_, height_);
  TBitmap& image = *images_[static_cast<std::size_t>(index)];
  bitmap.Canvas().CopyRect(Rect(0, 0, width_, height_), image.Canvas(), Rect(0, 0, width_, height_));
  bitmap.SetTransparent(maskColor_ != clNone);
  if (maskColor_ != clNone) bitmap.SetTransparentColor(maskColor_);
  return true;
}

}  // namespace pw
