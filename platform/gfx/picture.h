// A picture: empty, a bitmap or a metafile, owned by the picture. Its size is the bitmap's
// pixel size or the metafile's frame; canvases draw either kind (TCanvas::Draw and
// StretchDraw of a picture).
#ifndef PLATFORM_GFX_PICTURE_H
#define PLATFORM_GFX_PICTURE_H

#include <memory>

namespace pw {

class TBitmap;
class TMetafile;

class TPicture {
 public:
  TPicture();
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // What the picture holds; nullptr for the other kind.
  TBitmap* Bitmap() const { return bitmap_.get(); }
  TMetafile* Metafile() const { return metafile_.get(); }
  // Replace the content with a new, empty bitmap or metafile and return it.
  TBitmap& NewBitmap(int width, int height);
  TMetafile& NewMetafile(int width, int height);
  void Clear();

  int Width() const;
  int Height() const;
  // True when there is nothing to draw: no content or a zero size.
  bool Empty() const { return Width() <= 0 || Height() <= 0; }

 private:
  std::unique_ptr<TBitmap> bitmap_;
  std::unique_ptr<TMetafile> metafile_;
};

}  // namespace pw

#endif  // PLATFORM_GFX_PICTURE_H
