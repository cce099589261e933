// Image lists: a row of equally sized images, each kept as a bitmap of the list's size.
#ifndef PLATFORM_UI_IMAGE_LIST_H
#define PLATFORM_UI_IMAGE_LIST_H

#include <memory>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/ui/component.h"

namespace pw {

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* owner) : TComponent(owner) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Changing the size empties the list.
  void SetSize(int width, int height);
  int Count() const { return static_cast<int>(images_.size()); }
  // Adds a copy of the image (cut or padded to the list's size); returns its index.
  int Add(TBitmap& image);
  // Copies image index into bitmap (sized to the list); false for a bad index. With a mask
  // colour the bitmap is transparent in that colour, so that it draws without its background.
  bool GetBitmap(int index, TBitmap& bitmap) const;
  // The colour of the images' background, clNone (the default) for images drawn whole.
  TColor MaskColor() const { return maskColor_; }
  void SetMaskColor(TColor value) { maskColor_ = value; }

 private:
  int width_ = 16, height_ = 16;
  TColor maskColor_ = clNone;
  std::vector<std::unique_ptr<TBitmap>> images_;
};

class TImageList : public TCustomImageList {
 public:
  using TCustomImageList::TCustomImageList;
};

}  // namespace pw

#endif  // PLATFORM_UI_IMAGE_LIST_H
