// Pictures and the canvas calls that draw them. A picture holds at most one of its two
// kinds at a time.
#include "platform/gfx/picture.h"

#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/metafile.h"

namespace pw {

// Replaces a picture's content and routes its drawing. Both makers clear first, so the size
// methods and StretchDraw can test for a bitmap and otherwise turn to the metafile. Draw is a
// stretch to the picture's own size, so both kinds share one path.
TPicture::TPicture() = default;
TPicture::~TPicture() = default;

TBitmap& TPicture::NewBitmap(int width, int height) {
  Clear();
  bitmap_ = std::make_unique<TBitmap>(width, height);
  return *bitmap_;
}

TMetafile& TPicture::NewMetafile(int width, int height) {
  Clear();
  metafile_ = std::make_unique<TMetafile>();
  metafile_->SetSize(width, height);
  return *metafile_;
}

// References handed out by NewBitmap or NewMetafile dangle after this.
void TPicture::Clear() {
  bitmap_.reset();
  metafile_.reset();
}

int TPicture::Width() const {
  if (bitmap_) return bitmap_->Width();
  return metafile_ ? metafile_->Width() : 0;
}

int TPicture::Height() const {
  if (bitmap_) return bitmap_->Height();
  return metafile_ ? metafile_->Height() : 0;
}

void TCanvas::Draw(int x, int y, TPicture& picture) {
  StretchDraw(Bounds(x, y, picture.Width(), picture.Height()), picture);
}

void TCanvas::StretchDraw(const TRect& r, TPicture& picture) {
  // An empty picture stops here, so past the bitmap branch the metafile pointer cannot be null.
  if (picture.Empty()) return;
  if (picture.Bitmap()) {
    StretchDraw(r, *picture.Bitmap());
    return;
  }
  Changing();
  if (RequiredState()) picture.Metafile()->Play(*dc_, r);
  Changed();
}

}  // namespace pw
